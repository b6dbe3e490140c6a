// ConfigUi: the command-line front end of sormat. This build only has its entry point; the options,
// commands and handlers come with the command-line front end.
#pragma once

class ConfigUi
{
  public:
    // Parses the command line and runs its command; returns the program's exit code.
    int run(int argc, char **argv);
};
