/*
 * Handles a windowed program's command line and naming before its window exists. Help and version
 * requests end the program early with status 0, and an argument it does not take ends it with
 * status 2; otherwise the caller goes on.
 */
#include "shell/ProgramStart.h"

#include <QApplication>
#include <cstdio>

#include "packaging/ProgramArguments.h"
#include "profile/QtProfile.h"

namespace kestrune {

std::optional<int> AnswerEarlyRequest(int argc, char* argv[], const char* program,
                                      const char* usage) {
    switch (EarlyRequest(argc, argv)) {
        case ProgramRequest::Help:
            // The usage text is written as given, with no newline added.
            std::fputs(usage, stdout);
            return 0;
        case ProgramRequest::Version:
            std::printf("%s\n", VersionLine(program).c_str());
            return 0;
        case ProgramRequest::Run:
            break;
    }
    return std::nullopt;
}

std::optional<int> RefuseArguments(int argc, char* argv[], const char* program,
                                   bool takesArguments) {
    // Starts at 1 to skip the program name, and only the first refused argument is reported.
    for (int i = 1; i < argc; ++i) {
        if (!takesArguments || IsOption(argv[i])) {
            std::fprintf(stderr, "%s\n", ArgumentError(program, argv[i]).c_str());
            return 2;
        }
    }
    return std::nullopt;
}

void NameApplication(const char* application) {
    QApplication::setOrganizationName(QtProfile::kOrganization);
    QApplication::setApplicationName(application);
}

}  // namespace kestrune
