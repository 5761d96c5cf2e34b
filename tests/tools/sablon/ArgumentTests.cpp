/*
 * Checks what sablon answers to its command line alone. One table pairs argument lists with an
 * exit status and a fragment of text; each row goes through runSablon, which captures both
 * streams, and the status decides which stream is searched. A separate test compares the whole
 * answer to --version with the project version and the kernels this process reports. The table
 * expects 0 for help and version and 2 for usage errors; status 1, which other tests expect of
 * runs that start and then fail, does not appear in it.
 */
#include <gtest/gtest.h>

#include "Platform/ML/Primitives/Kernels.hpp"
#include "ProjectVersion.hpp"
#include "tools/sablon/SablonRuns.hpp"

namespace {

using SablonRuns::runSablon;

// Every case fails or answers before a model is loaded, so the folder only needs to exist.
TEST(SablonArguments, UsageErrorsHelpAndVersion) {
    // The fixtures folder passes for a model folder, so that the rows get as far as the option
    // they are about. It must also hold a README.md: one row gives that file as the output folder
    // and expects the refusal to name it.
    const std::string folder = FENDRAL_FIXTURES;
    const std::vector<std::string> transcribe = {"transcribe", "a.wav", "--model-folder", folder};
    // Appends to a copy of a valid command, so that rows cannot affect each other and only the
    // added options can be at fault. with({"--workers", "0"}) gives transcribe a.wav
    // --model-folder, the fixtures folder, --workers 0.
    const auto with = [&](std::vector<std::string> extra) {
        auto arguments = transcribe;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    // Some rows sit on a boundary. Clip times are read in pairs: 4,6,1,2 means 4 to 6 and 1 to 2,
    // and as 1 lies before 6 the message tells of 6.00 s to 1.00 s; 2,2 is empty and refused in
    // the same words. 99999999999 is above the 2147483647 of a 32-bit int, and 1e39 above the
    // largest float, about 3.4e38. The row with docx after a.wav shows that --clip-timestamps
    // takes just 1,2: the expected error is about docx, so a.wav was still read as the file.
    const struct {
        const char* name;
        // Without the program's own name, as runSablon takes them.
        std::vector<std::string> arguments;
        int status;
        std::string outputPart;  // in standard output for status 0, else in standard error
    } cases[] = {
        {"help", {"--help"}, 0, "usage: sablon"},
        {"short help", {"-h"}, 0, "transcribe"},
        {"command help", {"transcribe", "--help"}, 0, "usage: sablon transcribe"},
        {"help shows the output options", {"transcribe", "--help"}, 0, "--max-words-per-line"},
        {"help says what Ctrl-C does", {"transcribe", "--help"}, 0, "Ctrl-C"},
        {"help gives SIGTERM's status", {"transcribe", "--help"}, 0, "143 for SIGTERM"},
        {"version", {"--version"}, 0, "sablon "},
        {"no command", {}, 2, "subcommand"},
        {"unknown command", {"summarise", "a.wav"}, 2, "sablon: "},
        {"unknown option", with({"--colour"}), 2, "--colour"},
        {"no file", {"transcribe", "--model-folder", folder}, 2, "FILE"},
        {"a model and a model folder", {"transcribe", "a.wav", "--model", "tiny", "--model-folder", folder}, 2,
         "excludes"},
        {"a model folder and a model", {"detect-language", "a.wav", "--model-folder", folder, "--model", "tiny"}, 2,
         "excludes"},
        {"a model that names nothing", {"transcribe", "a.wav", "--model", "enormous"}, 2, "Unknown model \"enormous\""},
        {"a model folder that is not there", {"live", "--model", "./nowhere"}, 2, "No such folder: ./nowhere"},
        {"a download that names nothing", {"download", "tiny/../.."}, 2, "No such folder"},
        {"model folder missing", {"transcribe", "a.wav", "--model-folder", "/nonexistent"}, 2, "/nonexistent"},
        {"unknown format", with({"--output-format", "docx"}), 2, "docx"},
        {"language and detection", with({"--language", "en", "--detect-language"}), 2, "excludes"},
        {"unknown language", with({"--language", "klingon"}), 2, "unknown language \"klingon\""},
        {"unknown task", with({"--task", "summarise"}), 2, "summarise"},
        {"unknown chunking", with({"--chunking", "fast"}), 2, "fast"},
        {"negative temperature", with({"--temperature", "-1"}), 2, "--temperature"},
        {"temperature not a number", with({"--temperature", "warm"}), 2, "warm"},
        {"clip time not finite", with({"--clip-timestamps", "1,nan"}), 2, "nan"},
        {"negative clip time", with({"--clip-timestamps=-3"}), 2, "-3"},
        {"clip times take one argument", {"transcribe", "--model-folder", folder, "--clip-timestamps", "1,2", "a.wav",
                                          "--output-format", "docx"}, 2, "docx"},
        {"temperature nan", with({"--temperature", "nan"}), 2, "\"nan\" is not a finite number"},
        {"threshold nan", with({"--logprob-threshold", "nan"}), 2, "--logprob-threshold"},
        {"clip range backwards", with({"--clip-timestamps", "3,1"}), 2, "3.00 s to 1.00 s runs backwards"},
        {"clip ranges out of order", with({"--clip-timestamps", "4,6,1,2"}), 2, "6.00 s to 1.00 s runs backwards"},
        {"empty clip range", with({"--clip-timestamps", "2,2"}), 2, "runs backwards"},
        {"no workers", with({"--workers", "0"}), 2, "--workers"},
        {"no threads", with({"--threads", "0"}), 2, "--threads"},
        {"too many threads", with({"--threads", "1000"}), 2, "(four per processor), not 1000"},
        {"threads beyond an int", with({"--threads", "99999999999"}), 2, "four per processor"},
        {"output folder is a file", with({"--output-format", "srt", "--output-dir", folder + "/README.md"}), 2,
         "cannot write files in " + folder + "/README.md"},
        {"standard input twice", {"transcribe", "-", "-", "--model-folder", folder}, 2, "only once"},
        {"segments with chunks", with({"--print-segments", "--chunking", "vad"}), 2, "--print-segments"},
        {"one output file for two audio files", {"transcribe", "a.wav", "b.wav", "--model-folder", folder,
                                                 "--output-file", "x.srt"}, 2, "--output-file"},
        {"one output file for every format", with({"--output-file", "x", "--output-format", "all"}), 2, "--output-file"},
        {"output file and folder", with({"--output-file", "x", "--output-dir", "d"}), 2, "excludes"},
        {"segments and results both on standard output", with({"--print-segments", "--output-file", "-"}), 2,
         "--print-segments"},
        {"results of the same name", {"transcribe", "a/talk.wav", "b/talk.wav", "--model-folder", folder,
                                      "--output-format", "srt"}, 2, "a/talk.wav and b/talk.wav"},
        {"line width without subtitles", with({"--max-line-width", "40"}), 2, "srt, vtt or all"},
        {"no line width", with({"--output-format", "srt", "--max-line-width", "0"}), 2, "--max-line-width"},
        {"line count without word times", with({"--output-format", "srt", "--max-line-count", "2"}), 2,
         "--word-timestamps"},
        {"highlighting without word times", with({"--output-format", "vtt", "--highlight-words"}), 2,
         "--highlight-words"},
        {"detect-language without file", {"detect-language", "--model-folder", folder}, 2, "FILE"},
        {"make-model unknown geometry", {"make-model", "--geometry", "huge", "--tokenizer", folder, "--out", "x"}, 2,
         "unknown geometry \"huge\""},
        {"convert without output", {"convert", folder}, 2, "required"},
        {"download without a model", {"download"}, 2, "MODEL"},
        {"download of an empty name", {"download", ""}, 2, "MODEL: is empty"},
        {"download of an empty variant", {"download", "", "--repo", "owner/name"}, 2, "MODEL: is empty"},
        {"patience that waits for nothing", with({"--patience", "0.1"}), 2, "--patience: Patience 0.1 with beam size 5"},
        {"patience beyond a float", with({"--patience", "1e39"}), 2, "--patience"},
        {"length penalty beyond a float", with({"--length-penalty", "1e39"}), 2, "--length-penalty"},
        {"seed not a number", with({"--seed", "draw"}), 2, "--seed"},
        {"live device not a number", {"live", "--device", "usb"}, 2, "usb"},
    };
    // The checks are EXPECTs, so a failing row does not keep later ones from running. The trace
    // adds the row's name to a failure, which the line number alone could not tell.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto run = runSablon(testCase.arguments);
        // A wrong status prints both streams, since a run that ended otherwise than expected may
        // have its text in the other one.
        EXPECT_EQ(run.status, testCase.status) << run.out << run.err;
        // Only one stream is searched, so a usage error that went to standard output would fail
        // its row.
        const auto& output = testCase.status == 0 ? run.out : run.err;
        // A fragment is enough, so the wording around it may change, but letter case counts:
        // "subcommand" does not match "Subcommand".
        EXPECT_NE(output.find(testCase.outputPart), std::string::npos) << output;
    }
}

// Compares the whole output, unlike the table's version row, so an extra line or a missing last
// newline fails. Both sides are computed in this process and see the same processor and
// environment, which keeps the two kernel descriptions equal even when SABLON_ISA is set.
TEST(SablonArguments, VersionIsTheProjectVersion) {
    EXPECT_EQ(runSablon({"--version"}).out, std::string("sablon ") + Project::version + "\nkernels: " +
                                                Platform::ML::Primitives::activeKernelsDescription() + "\n");
}

}  // namespace
