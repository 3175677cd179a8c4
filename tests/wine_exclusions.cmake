# Test programs that the Windows build leaves out, each with the reason. Every other program is
# cross-built and runs once under Wine, but for the programs that run the host tool through
# tests/tools/tool_process.h (cmake/TonwerkTesting.cmake leaves them out by themselves).
# name|reason (no semicolons: they would split the entry)
set(TONWERK_WINE_EXCLUDED
  "platform_audio_mix|watches the mixing thread's allocations and waits by interposing the C library's functions (dlsym RTLD_NEXT), which Windows has no way for"
  "platform_audio_exit|forks a child process to watch how the process ends, while Windows has no fork"
  "platform_core_mapped_file|forks a child that shortens a file under the reader, while Windows has no fork"
  "platform_core_content_files|made of Linux links, FIFOs and modes, while the Windows forms have their own cases"
  "platform_core_paths|made of Linux symbolic links, while the Windows forms have their own cases"
  "releases_content_tree|lays the tree out with Linux symbolic links"
  "releases_hostile_content|the Linux table (FIFOs, links, modes), while releases_windows_names is the Windows one"
  "releases_sound_server|records the SDL2 device through a PulseAudio server that the fixture starts, which Wine started before it does not reach; tools_wine_device records the Windows device"
  "platform_audio_device|plays on SDL2's dummy driver, while the Windows device is WASAPI (tools_wine_device plays it)"
)

# Cases that the Windows build leaves out of a program that runs, each with the reason:
# name|GoogleTest pattern|reason. Most expect a text or a rule of Linux where Windows has its own.
set(TONWERK_WINE_EXCLUDED_CASES
  "tools_nearest_name|FolderListing.ACheckReadsEachFolderOnceForAllItsNames|counts the folder reads of Linux's case lookup, while Windows' file system finds any letter case itself and ResolvePath there applies only the text rules"
  "platform_core_system|LocaleEnvironment.*|the locale comes from LC_ALL, LC_CTYPE, LANG, while Windows names the user's locale itself"
  "platform_core_system|CurrentDirectory.NothingWhenItCannotBeRead|removes the current directory, which Windows does not allow"
  "platform_core_system|LocalTimeOfDay.UsesTheLocalTimeZone|sets the zone through TZ, which Windows does not read"
  "platform_core_system|SystemMessage.*|expects strerror's texts, while Windows' texts are FormatMessage's"
  "platform_core_text|Table/Conversion.NarrowToWideAndBack/OverlongThreeBytes:Table/Conversion.NarrowToWideAndBack/EncodedSurrogate:Table/Conversion.NarrowToWideAndBack/AboveUnicode:Table/Conversion.NarrowToWideAndBack/StrayContinuation|text that is not UTF-8 is read byte for byte on Linux, in the ANSI code page on Windows"
  "platform_core_text|WideToUtf8.UnpairedSurrogatesBecomeReplacementCharacters|builds a 32-bit wchar_t, while Windows' has 16 bits"
  "r13_kest_exception|Cases/KestExceptionHresult.DescribesTheCode/SystemText*|expects strerror's texts, while Windows' texts are FormatMessage's"
  "r13_kest_exception|KestException.WorkingDirectoryTooLongForItsBufferIsRecordedEmpty|changes into a folder deeper than Windows lets a current directory be"
  "r14_playback|Cases/OutputFailure.IsLoggedAndStartsNoThread/CreateUnknownCode|expects no system text for E_FAIL, while Windows has one"
  "r14_host|Both/Interpreters.OutputFailureFromTheEnvironmentIsLogged/*|expects no system text for E_FAIL, while Windows has one"
)
