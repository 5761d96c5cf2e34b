/* The engine's C interface from a C11 program: sablon_c_api_test ENGLISH_MODEL_FOLDER AUDIO_FILE */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Sablon/CApi/sablon.h"

static int failures = 0;

static void expect(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s (last error: \"%s\")\n", what, sablon_last_error());
        ++failures;
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sablon_c_api_test ENGLISH_MODEL_FOLDER AUDIO_FILE\n");
        return 2;
    }
    expect(sablon_create("/nonexistent-model-folder", NULL) == NULL, "a missing folder gives no engine");
    expect(strstr(sablon_last_error(), "/nonexistent-model-folder") != NULL, "the error names the folder");

    sablon_engine* engine = sablon_create(argv[1], NULL);
    expect(engine != NULL, "the model folder loads");
    if (!engine) return 1;
    expect(strcmp(sablon_last_error(), "") == 0, "success clears the error");

    enum { count = 48000 };
    static float samples[count];
    for (int index = 0; index < count; ++index) samples[index] = 0.3f * sinf(2.0f * 3.14159265f * 220.0f * index / 16000.0f);
    char* json = sablon_transcribe_samples(engine, samples, count, "en");
    expect(json != NULL && strstr(json, "\"segments\"") && strstr(json, "\"language\":\"en\""), "samples give JSON");
    /* The random model's windows hold special tokens alone: no segment is spoken, no clock unset. */
    expect(json != NULL && !strstr(json, "<|") && !strstr(json, "e+308"), "JSON holds spoken text only");
    sablon_free_string(json);

    json = sablon_transcribe_samples(engine, samples, count, "auto");
    expect(json != NULL && strstr(json, "\"language\":\"en\"") && !strstr(json, "languageProbability"),
           "an English-only model transcribes English, undetected");
    sablon_free_string(json);
    expect(sablon_transcribe_samples(engine, samples, count, "de") == NULL, "an English-only model refuses German");
    expect(strstr(sablon_last_error(), "English-only") != NULL, "the error says why");

    json = sablon_transcribe_file(engine, argv[2], NULL);
    expect(json != NULL && strstr(json, "\"text\""), "a file gives JSON");
    sablon_free_string(json);

    expect(sablon_transcribe_file(engine, "/nonexistent.wav", NULL) == NULL, "a missing file fails");
    expect(strstr(sablon_last_error(), "nonexistent.wav") != NULL, "the error names the file");

    float probability = -1;
    expect(sablon_detect_language(engine, argv[2], &probability) == NULL, "an English-only model detects nothing");
    expect(strstr(sablon_last_error(), "Language detection not supported") != NULL, "the error says why");
    expect(sablon_transcribe_samples(NULL, samples, count, NULL) == NULL, "no engine fails cleanly");

    sablon_destroy(engine);
    sablon_destroy(NULL);
    sablon_free_string(NULL);
    return failures == 0 ? 0 : 1;
}
