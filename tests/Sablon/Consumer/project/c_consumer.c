/* Transcribes a tone through libsablon.so. usage: c-consumer MODEL_FOLDER */
#include <math.h>
#include <stdio.h>

#include <sablon.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    static float samples[32000];
    /* 0.0864 radians a sample is about 220 Hz at 16 kHz, and 32000 samples last 2 seconds. */
    for (int index = 0; index < 32000; ++index) samples[index] = 0.3f * sinf(0.0864f * index);
    sablon_engine* engine = sablon_create_with_options(argv[1], "{\"logLevel\": \"none\", \"threads\": 1}");
    if (!engine) {
        fprintf(stderr, "%s\n", sablon_last_error());
        return 1;
    }
    char* json = sablon_transcribe_samples_with_options(engine, samples, 32000, "{\"language\": \"en\"}", NULL, NULL);
    printf("sablon %s json: %s\n", sablon_version(), json ? "yes" : sablon_last_error());
    /* Noted before the string is released, because the exit status needs it after the clean-up. */
    const int transcribed = json != NULL;
    sablon_free_string(json);
    sablon_destroy(engine);
    return transcribed ? 0 : 1;
}
