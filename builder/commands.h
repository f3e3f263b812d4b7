// The subcommands of `vsfx`. Each takes the whole argv, parses what follows
// its own name (argv[2] on), and returns the process exit code (cli.h).
#ifndef VSFX_BUILDER_COMMANDS_H_
#define VSFX_BUILDER_COMMANDS_H_

namespace builder {

int RunBuild(int argc, char** argv);
int RunList(int argc, char** argv);
int RunVerify(int argc, char** argv);
int RunExtract(int argc, char** argv);
int RunUnzip(int argc, char** argv);

// "vsfx --help": the commands and the exit codes.
void PrintOverview();

}  // namespace builder

#endif  // VSFX_BUILDER_COMMANDS_H_
