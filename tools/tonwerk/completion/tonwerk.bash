# bash completion for tonwerk. The subcommands and their options are read from the tool's own
# help, so that they are always those of the installed tool; FOLDER1, FOLDER2 and CONFIG are
# the folders and configurations of the Assets tree under --root.

# The words of the help section that begins with HEADING, up to the next blank line.
_tonwerk_section() {
    local tool="$1" heading="$2"
    shift 2
    "$tool" "$@" 2>/dev/null | awk -v heading="$heading" '
        $0 == heading { inside = 1; next }
        inside && $0 == "" { exit }
        inside { print }'
}

_tonwerk_subcommands() {
    _tonwerk_section "$1" "Subcommands:" --help | awk '/^  [a-z]/ { print $1 }'
}

# The options of a subcommand: the lines of its help that begin with an option.
_tonwerk_options() {
    _tonwerk_section "$1" "Options:" help "$2" | awk '/^  -/ { print $1 }'
}

# The entries below DIR that are folders (or, with a suffix, files with it, the suffix dropped).
_tonwerk_entries() {
    local dir="$1" suffix="$2" entry name
    [ -d "$dir" ] || return 0
    for entry in "$dir"/*; do
        name="${entry##*/}"
        if [ -z "$suffix" ]; then
            [ -d "$entry" ] && printf '%s\n' "$name"
        elif [ -f "$entry" ] && [ "${name%"$suffix"}" != "$name" ]; then
            printf '%s\n' "${name%"$suffix"}"
        fi
    done
}

_tonwerk() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
    local tool="${COMP_WORDS[0]}"
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$(_tonwerk_subcommands "$tool") help --help --version" -- "$cur"))
        return 0
    fi
    local command="${COMP_WORDS[1]}"
    if [ "$command" = help ]; then
        [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "$(_tonwerk_subcommands "$tool")" -- "$cur"))
        return 0
    fi

    # The values of the options before the word, and the arguments given so far.
    local root=. prefix=Merrow/Tonwerk/ i word arguments=() ended=""
    for ((i = 2; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if [ -n "$ended" ]; then arguments+=("$word"); continue; fi
        case "$word" in
            --root=*) root="${word#--root=}" ;;
            --prefix=*) prefix="${word#--prefix=}" ;;
            --root) root="${COMP_WORDS[i+1]}"; i=$((i + 1)) ;;
            --prefix) prefix="${COMP_WORDS[i+1]}"; i=$((i + 1)) ;;
            --release|--out|--format|--svg|-e) i=$((i + 1)) ;;
            --) ended=yes ;;
            -?*) ;;
            *) arguments+=("$word")
               # Every word after the script is the script's.
               [ "$command" = run ] && ended=yes ;;
        esac
    done
    root="${root/#\~/$HOME}"

    case "$prev" in
        --release) COMPREPLY=($(compgen -W "1.3 1.4" -- "$cur")); return 0 ;;
        --format) COMPREPLY=($(compgen -W "grouped lines" -- "$cur")); return 0 ;;
        --root) COMPREPLY=($(compgen -d -- "$cur")); return 0 ;;
        --out) COMPREPLY=($(compgen -f -X '!*.wav' -- "$cur") $(compgen -d -- "$cur")); return 0 ;;
        --svg) COMPREPLY=($(compgen -f -X '!*.svg' -- "$cur") $(compgen -d -- "$cur")); return 0 ;;
        --prefix|-e) return 0 ;;
    esac
    if [ -z "$ended" ] && [ "${cur:0:1}" = - ]; then
        COMPREPLY=($(compgen -W "$(_tonwerk_options "$tool" "$command")" -- "$cur"))
        return 0
    fi

    local tree="$root/Assets/${prefix}Tonwerk"
    case "$command:${#arguments[@]}" in
        play:0|check:0|show:0) COMPREPLY=($(compgen -W "$(_tonwerk_entries "$tree" "")" -- "$cur"))
            # check also takes a PATH.
            [ "$command" = check ] && COMPREPLY+=($(compgen -f -- "$cur")) ;;
        play:1|check:1|show:1) COMPREPLY=($(compgen -W "$(_tonwerk_entries "$tree/${arguments[0]}" "")" -- "$cur")) ;;
        play:2|check:2|show:2)
            COMPREPLY=($(compgen -W "$(_tonwerk_entries "$tree/${arguments[0]}/${arguments[1]}" .xml)" -- "$cur")) ;;
        run:0) COMPREPLY=($(compgen -f -X '!*.lua' -- "$cur") $(compgen -d -- "$cur")) ;;
        play-file:0|run:*) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
    return 0
}

complete -F _tonwerk tonwerk
