/* The Sablon speech recognition engine for C and for other languages' foreign-function interfaces.
 *
 * Every call that can fail returns NULL (or a negative number) and leaves a message for
 * sablon_last_error() on the calling thread. Strings returned by the engine belong to the caller and
 * are released with sablon_free_string(). One engine may be used by one thread at a time. */
#ifndef SABLON_H
#define SABLON_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sablon_engine sablon_engine;

/* Loads the models of a model folder; the tokenizer is looked up in `tokenizer_folder`, or in the
 * model folder when it is NULL. NULL on failure. */
sablon_engine* sablon_create(const char* model_folder, const char* tokenizer_folder);

/* Releases the engine and its models. NULL is ignored. */
void sablon_destroy(sablon_engine* engine);

/* The transcription of an audio file as JSON (the keys "text", "segments", "language", "timings",
 * "seekTime", and "languageProbability" when the language was detected): the segments that hold
 * words, their text without the model's special tokens, each with its raw "tokens". `language` is a
 * code such as "en"; NULL or "auto" has a multilingual model detect it in the first 30 seconds and
 * keep it for the whole audio (an English-only model transcribes English). NULL on failure, also for
 * a language other than "en" on an English-only model. */
char* sablon_transcribe_file(sablon_engine* engine, const char* audio_path, const char* language);

/* The same for `count` samples of mono 16 kHz audio in [-1, 1]. */
char* sablon_transcribe_samples(sablon_engine* engine, const float* samples, size_t count, const char* language);

/* The spoken language of the file's first 30 seconds as a code; its probability goes to
 * `probability` when that is not NULL. Needs a multilingual model. NULL on failure. */
char* sablon_detect_language(sablon_engine* engine, const char* audio_path, float* probability);

/* The message of the calling thread's last failure, or "" when there was none. Valid until the
 * thread's next call into the engine. */
const char* sablon_last_error(void);

/* Releases a string returned by the engine. NULL is ignored. */
void sablon_free_string(char* text);

#ifdef __cplusplus
}
#endif

#endif
