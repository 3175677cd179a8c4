# Test programs that the Windows build leaves out, each with the reason. Every other program is
# cross-built and runs once under Wine. name|reason
set(TONWERK_WINE_EXCLUDED
  "platform_audio_exit|forks a child process to watch how the process ends; Windows has no fork"
  "platform_core_mapped_file|forks a child that shortens a file under the reader; Windows has no fork"
  "platform_core_content_files|made of Linux links, FIFOs and modes; the Windows forms have their own cases"
  "platform_core_paths|made of Linux symbolic links; the Windows forms have their own cases"
  "releases_content_tree|lays the tree out with Linux symbolic links"
  "releases_hostile_content|the Linux table (FIFOs, links, modes); releases_windows_names is the Windows one"
  "releases_sound_server|records the SDL2 device through a PulseAudio server; the Windows build has no device sink yet"
  # tests/tools/tool_process.h runs the tool on a pseudo-terminal (forkpty) and sends it POSIX
  # signals; the Windows tool's subcommands are tested by tools_windows instead.
  "tools_check|runs the tool through forkpty"
  "tools_cli|runs the tool through forkpty"
  "tools_examples|runs the tool through forkpty"
  "tools_play|runs the tool through forkpty"
  "tools_run|runs the tool through forkpty"
  "tools_signals|runs the tool through forkpty and sends it POSIX signals"
  "install_version|runs the tool through forkpty"
  "docs_examples|runs the documents' examples through forkpty, lua5.1 and luajit"
)
