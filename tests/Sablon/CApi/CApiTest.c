/* The engine's C interface from a C11 program: sablon_c_api_test ENGLISH_MODEL_FOLDER AUDIO_FILE */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sablon.h"

/* A failed check is counted and the program goes on, so one run reports as many failures as it
   can; main turns the count into the exit status. */
static int failures = 0;

/* Prints the library's last error beside the failed check, so it should run before another call to
   the library replaces that message. */
static void expect(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s (last error: \"%s\")\n", what, sablon_last_error());
        ++failures;
    }
}

/* A result of a call that returns JSON: NULL and a message containing `error`, or JSON containing
 * `text` when `error` is NULL. */
static void expect_result(char* json, const char* error, const char* text, const char* what) {
    /* When an error is expected, `text` is not looked at. The message is read here, right after
       the call whose result was passed in. */
    if (error) {
        expect(json == NULL && strstr(sablon_last_error(), error) != NULL, what);
    } else {
        /* With `text` NULL, any JSON will do. */
        expect(json != NULL && (!text || strstr(json, text) != NULL), what);
    }
    /* Takes over the string: the caller must not use or free `json` afterwards. It is NULL after
       an expected error, which the free function has to accept. */
    sablon_free_string(json);
}

/* What on_progress saw, reached through the callback's user_data. `cancel` is the one field set by
   the test: the answer the callback gives. The checks fill the struct by position, so {0, 1, 0, 0,
   0.0} means "cancel at the first report", and the order of the fields must stay. */
struct progress_record {
    int calls;
    int cancel;
    int fraction_out_of_range;
    int special_tokens;
    double last_fraction;
};

/* Notes each report and answers with the record's `cancel`: 0 lets the run go on, 1 stops it. The
   two flags are set but not cleared again, so one bad report among many still shows at the end. */
static int on_progress(double fraction_done, const char* text, void* user_data) {
    struct progress_record* record = user_data;
    ++record->calls;
    /* The range is written as a negation so that NaN fails too: both comparisons are false for it,
       and the flag is set. A report without text sets the same flag. */
    if (!(fraction_done >= 0.0 && fraction_done <= 1.0) || text == NULL) record->fraction_out_of_range = 1;
    if (text && strstr(text, "<|")) record->special_tokens = 1;
    record->last_fraction = fraction_done;
    return record->cancel;
}

/* Creates an engine for each row. A row without an error must give one; the others must give NULL
   and a message containing the row's text. */
static void check_engine_options(const char* folder) {
    /* The row with 100000 threads stands twice to check two pieces of one message: the limit
       between them depends on the machine's processors and cannot be written here. */
    static const struct {
        const char* options;
        const char* error;
    } cases[] = {
        {NULL, NULL},
        {"", NULL},
        {"{\"logLevel\": \"error\", \"threads\": 1}", NULL},
        {"{\"logLevel\": \"loud\"}", "\"logLevel\" must be"},
        {"{\"threads\": 0}", "\"threads\" must be at least 1"},
        {"{\"threads\": 100000}", "\"threads\" must be at most "},
        {"{\"threads\": 100000}", "(four per processor), not 100000"},
        {"{\"threads\": \"two\"}", "\"threads\" must be a whole number"},
        {"{\"speed\": 2}", "Unknown option \"speed\""},
        {"[1, 2]", "must be a JSON object"},
        {"{\"logLevel\": ", "not JSON"},
    };
    for (size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        sablon_engine* engine = sablon_create_with_options(folder, cases[index].options);
        char what[200];
        snprintf(what, sizeof what, "engine options %s", cases[index].options ? cases[index].options : "NULL");
        expect(cases[index].error ? engine == NULL && strstr(sablon_last_error(), cases[index].error) != NULL
                                  : engine != NULL,
               what);
        /* Refused rows pass NULL here, which must be harmless. */
        sablon_destroy(engine);
    }
}

/* A model named in the options instead of the folder argument: here the folder itself, as a reference. */
static void check_model_option(const char* folder) {
    /* The folder goes into the JSON as it is, so its path must hold no quote or backslash and must
       fit the buffer with the rest of the text. */
    char options[1200];
    snprintf(options, sizeof options, "{\"model\": \"%s\", \"threads\": 1}", folder);
    sablon_engine* engine = sablon_create_with_options(NULL, options);
    expect(engine != NULL, "the \"model\" option names the model folder");
    sablon_destroy(engine);

    /* && runs the call before its message is read, so the text compared belongs to this refusal
       and not to an earlier one. The next two checks rely on the same order. */
    expect(sablon_create_with_options(folder, options) == NULL && strstr(sablon_last_error(), "not both") != NULL,
           "a folder and a \"model\" are refused");
    expect(sablon_create_with_options(NULL, NULL) == NULL && strstr(sablon_last_error(), "no model folder") != NULL,
           "neither a folder nor a \"model\" is refused");
    expect(sablon_create_with_options(NULL, "{\"model\": \"enormous\"}") == NULL &&
               strstr(sablon_last_error(), "Unknown model \"enormous\"") != NULL,
           "a \"model\" that names nothing is refused, naming it");
}

/* Runs the file through each set of options on one engine, so a refused set must also leave the
   engine fit for the next row. The model is English-only: "auto" has to come back as "en" and "fr"
   has to fail. */
static void check_transcription_options(sablon_engine* engine, const char* audio) {
    /* A row has either an error to find in the message or a text to find in the JSON; the other is
       NULL. */
    static const struct {
        const char* options;
        const char* error;
        const char* text;
    } cases[] = {
        {NULL, NULL, "\"segments\""},
        {"{\"language\": \"en\", \"task\": \"transcribe\", \"temperature\": 0.5}", NULL, "\"language\":\"en\""},
        {"{\"wordTimestamps\": true, \"prompt\": \"Tones and hums.\"}", NULL, "\"segments\""},
        {"{\"language\": \"xx\"}", "\"language\" must be a language code or \"auto\"", NULL},
        {"{\"task\": \"summarise\"}", "\"task\" must be", NULL},
        {"{\"temperature\": 2}", "\"temperature\" must be between 0 and 1", NULL},
        {"{\"wordTimestamps\": 1}", "\"wordTimestamps\" must be true or false", NULL},
        {"{\"languagePerSegment\": true}", NULL, "\"segments\""},
        {"{\"languagePerSegment\": \"yes\"}", "\"languagePerSegment\" must be true or false", NULL},
        {"{\"prompt\": 7}", "\"prompt\" must be a string", NULL},
        {"{\"beams\": 5}", "Unknown option \"beams\"", NULL},
        {"{\"beamSize\": 3, \"patience\": 1.5, \"lengthPenalty\": 0.5}", NULL, "\"segments\""},
        {"{\"bestOf\": 2, \"temperature\": 0.4}", NULL, "\"segments\""},
        {"{\"beamSize\": 0}", "Beam size 0 is not a positive count", NULL},
        {"{\"bestOf\": 1.5}", "\"bestOf\" must be a whole number", NULL},
        {"{\"language\": \"auto\"}", NULL, "\"language\":\"en\""},
        {"{\"language\": \"fr\"}", "English-only", NULL},
    };
    for (size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        char what[200];
        snprintf(what, sizeof what, "transcription options %s", cases[index].options ? cases[index].options : "NULL");
        expect_result(sablon_transcribe_file_with_options(engine, audio, cases[index].options, NULL, NULL),
                      cases[index].error, cases[index].text, what);
    }
}

/* Reports arrive while windows are decoded; a callback that answers non-zero is not called again and
 * the call fails as cancelled. */
static void check_progress(sablon_engine* engine, const float* samples, size_t count) {
    struct progress_record watched = {0, 0, 0, 0, 0.0};
    expect_result(sablon_transcribe_samples_with_options(engine, samples, count, "{\"language\": \"en\"}", on_progress,
                                                         &watched),
                  NULL, "\"segments\"", "a watched transcription succeeds");
    expect(watched.fraction_out_of_range == 0, "progress is a share of the audio, with text");
    expect(watched.special_tokens == 0, "progress text holds no special tokens");
    /* Compared exactly: the last report must be 1.0 itself, not a sum that comes close to it. */
    expect(watched.last_fraction == 1.0, "progress ends at the whole of the audio");

    struct progress_record cancelling = {0, 1, 0, 0, 0.0};
    char* json = sablon_transcribe_samples_with_options(engine, samples, count, NULL, on_progress, &cancelling);
    /* The tone may bring no report at all, so none is allowed here as well as one. Without a
       report nothing asked for a stop, and the result is then just freed; with one, the call must
       have failed as cancelled. */
    expect(cancelling.calls <= 1, "a cancelling callback is not called again");
    if (cancelling.calls == 1) {
        expect_result(json, "The operation was cancelled", NULL, "a cancelled transcription fails");
    } else {
        sablon_free_string(json);
    }

    /* Silence decodes no token, yet every window is reported and the run can be stopped. */
    static float silence[16000 * 75];
    struct progress_record quiet = {0, 0, 0, 0, 0.0};
    expect_result(sablon_transcribe_samples_with_options(engine, silence, count, NULL, on_progress, &quiet), NULL,
                  "\"segments\"", "silence is transcribed");
    expect(quiet.calls >= 1 && quiet.last_fraction == 1.0, "silence reports progress up to the whole");
    struct progress_record stopping = {0, 1, 0, 0, 0.0};
    expect_result(sablon_transcribe_samples_with_options(engine, silence, count, NULL, on_progress, &stopping),
                  "The operation was cancelled", NULL, "silence can be cancelled");
    /* Stricter than for the tone above: silence must bring a report, so exactly one call is
       expected before the run stops. */
    expect(stopping.calls == 1, "a cancelling callback on silence is called once");
}

/* A known text timed on the random model's audio: its words come back whatever the weights hear. */
static void check_alignment(sablon_engine* engine, const float* samples, size_t count, const char* audio) {
    /* The last fraction starts at -1, a value no valid report gives. */
    struct progress_record record = {0, 0, 0, 0, -1};
    /* The line break in the text counts as white space between words, and the progress is watched
       as in a transcription. */
    expect_result(sablon_align_samples(engine, samples, count, "The tone says nothing.\nIt hums.", NULL, on_progress,
                                       &record),
                  NULL, "\"words\":[{", "a known text is aligned, word by word");
    expect(record.calls > 0 && record.last_fraction == 1.0 && !record.fraction_out_of_range,
           "alignment reports its progress to the end");
    expect_result(sablon_align_file(engine, audio, "A tone.", "{\"language\": \"en\"}", NULL, NULL), NULL,
                  "\"text\":\"A tone.\"", "a file's known text is aligned");
    /* A text that is there but holds no word has its own message, apart from the "no text" that
       NULL gives below. */
    expect_result(sablon_align_samples(engine, samples, count, " \n\t", NULL, NULL, NULL), "no words", NULL,
                  "a text of white space fails");
    /* The byte E9 opens a three-byte sequence in UTF-8, and here the string ends right after it,
       so the text is malformed. */
    expect_result(sablon_align_samples(engine, samples, count, "caf\xe9", NULL, NULL, NULL), "not UTF-8", NULL,
                  "a text that is not UTF-8 fails");
    expect_result(sablon_align_samples(engine, samples, count, NULL, NULL, NULL, NULL), "no text", NULL,
                  "no text fails cleanly");
    expect_result(sablon_align_file(engine, "/nonexistent.wav", "A tone.", NULL, NULL, NULL), "nonexistent.wav", NULL,
                  "a missing audio file fails, naming it");
    struct progress_record cancelling = {0, 1, 0, 0, -1};
    expect_result(sablon_align_samples(engine, samples, count, "A tone.", NULL, on_progress, &cancelling), "cancelled",
                  NULL, "a callback that answers non-zero cancels the alignment");
}

/* Checks options and refusals first, then shares one engine among the checks that need a model.
   Exits with 2 on wrong usage, 1 on a failed check and 0 otherwise. */
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sablon_c_api_test ENGLISH_MODEL_FOLDER AUDIO_FILE\n");
        return 2;
    }
    expect(strcmp(sablon_version(), SABLON_EXPECTED_VERSION) == 0, "the version is the project's");
    expect(sablon_create("/nonexistent-model-folder", NULL) == NULL, "a missing folder gives no engine");
    expect(strstr(sablon_last_error(), "/nonexistent-model-folder") != NULL, "the error names the folder");
    check_engine_options(argv[1]);
    check_model_option(argv[1]);

    sablon_engine* engine = sablon_create(argv[1], NULL);
    expect(engine != NULL, "the model folder loads");
    /* The checks below need an engine, so the run ends here without one. */
    if (!engine) return 1;
    /* The last call in check_model_option was refused and left a message, so an empty one shows
       that a successful call clears it. */
    expect(strcmp(sablon_last_error(), "") == 0, "success clears the error");

    /* An enum constant, since C does not take a const variable as the size of a static array. 75 s
       at 16 kHz make 1,200,000 samples. */
    enum { count = 16000 * 75 };
    static float samples[count];
    /* A 220 Hz tone at an amplitude of 0.3, well inside the range from -1 to 1. */
    for (int index = 0; index < count; ++index) samples[index] = 0.3f * sinf(2.0f * 3.14159265f * 220.0f * index / 16000.0f);
    /* The first 48000 samples are 3 s of the tone; the later calls take the whole 75 s. */
    char* json = sablon_transcribe_samples(engine, samples, 48000, "en");
    expect(json != NULL && strstr(json, "\"segments\"") && strstr(json, "\"language\":\"en\""), "samples give JSON");
    /* The random model's windows hold special tokens alone: no segment is spoken, no clock unset. */
    expect(json != NULL && !strstr(json, "<|") && !strstr(json, "e+308"), "JSON holds spoken text only");
    sablon_free_string(json);

    json = sablon_transcribe_samples(engine, samples, count, "auto");
    /* The language is known without detection, so the JSON must not give a probability for it. */
    expect(json != NULL && strstr(json, "\"language\":\"en\"") && !strstr(json, "languageProbability"),
           "an English-only model transcribes English, undetected");
    sablon_free_string(json);
    expect(sablon_transcribe_samples(engine, samples, count, "de") == NULL, "an English-only model refuses German");
    expect(strstr(sablon_last_error(), "English-only") != NULL, "the error says why");
    /* A single bad sample among 1,200,000 must be enough for a refusal. */
    samples[100] = NAN;
    expect(sablon_transcribe_samples(engine, samples, count, "en") == NULL, "a sample that is not a number fails");
    expect(strstr(sablon_last_error(), "not finite numbers") != NULL, "the error says why");
    /* Back to a finite number, as the progress and alignment checks below use the same array. Zero
       will do; the tone's own value is not needed. */
    samples[100] = 0.0f;

    json = sablon_transcribe_file(engine, argv[2], NULL);
    expect(json != NULL && strstr(json, "\"text\""), "a file gives JSON");
    sablon_free_string(json);

    expect(sablon_transcribe_file(engine, "/nonexistent.wav", NULL) == NULL, "a missing file fails");
    expect(strstr(sablon_last_error(), "nonexistent.wav") != NULL, "the error names the file");

    check_transcription_options(engine, argv[2]);
    check_progress(engine, samples, count);
    check_alignment(engine, samples, count, argv[2]);

    float probability = -1;
    /* Unlike transcription with "auto", which falls back to English, asking for the language
       itself is an error on this model. */
    expect(sablon_detect_language(engine, argv[2], &probability) == NULL, "an English-only model detects nothing");
    expect(strstr(sablon_last_error(), "Language detection not supported") != NULL, "the error says why");
    /* A NULL engine must give NULL rather than crash. */
    expect(sablon_transcribe_samples(NULL, samples, count, NULL) == NULL, "no engine fails cleanly");

    sablon_destroy(engine);
    /* Both release functions must take NULL, as free() does; the checks above count on it when a
       call was refused. */
    sablon_destroy(NULL);
    sablon_free_string(NULL);
    return failures == 0 ? 0 : 1;
}
