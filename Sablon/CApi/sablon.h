/* The Sablon speech recognition engine for C and for other languages' foreign-function interfaces:
 * libsablon.so, found by `pkg-config sablon`.
 *
 * Every call that can fail returns NULL (or a negative number) and leaves a message for
 * sablon_last_error() on the calling thread. Strings returned by the engine belong to the caller and
 * are released with sablon_free_string(). One engine may be used by one thread at a time; different
 * engines may work at the same time.
 *
 * What belongs to an engine and what to the process: an engine's log level is its own (its work logs
 * at that level whatever other engines chose), and so is its thread budget: it computes on threads of
 * its own, as many as it was given, whatever other engines use. The kernel family (SABLON_ISA) is the
 * process's. Log lines go to the system log (syslog). */
#ifndef SABLON_H
#define SABLON_H

#include <stddef.h>

#if defined(__GNUC__)
#define SABLON_API __attribute__((visibility("default")))
#else
#define SABLON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sablon_engine sablon_engine;

/* The library's version, such as "0.4.0". A constant string: do not free it. */
SABLON_API const char* sablon_version(void);

/* Loads the models of a model folder; the tokenizer is looked up in `tokenizer_folder`, or in the
 * model folder when it is NULL. Logs nothing. NULL on failure. */
SABLON_API sablon_engine* sablon_create(const char* model_folder, const char* tokenizer_folder);

/* The same with settings as a JSON object (NULL or "" for none), for example
 * {"logLevel": "info", "threads": 2}:
 *   "model"            string  instead of `model_folder` (which is then NULL): a model name such as
 *                              "tiny" or "base.en", a hub repository of a Whisper checkpoint such as
 *                              "openai/whisper-small", or a checkpoint folder; downloaded into the
 *                              hub cache and converted once when not cached yet
 *   "tokenizerFolder"  string  where the tokenizer is looked up (default: the model folder)
 *   "logLevel"         string  "debug", "info", "error" or "none" (the default): this engine's level
 *   "threads"          integer threads for computation, from 1 to four per processor (default: one
 *                              per processor); this engine's own, see above
 * An unknown key or a value of the wrong kind fails, naming it. NULL on failure. */
SABLON_API sablon_engine* sablon_create_with_options(const char* model_folder, const char* options_json);

/* Releases the engine and its models. NULL is ignored. Like free(), an engine may be destroyed once:
 * destroying it again, or using it afterwards, is the caller's error and touches released memory. */
SABLON_API void sablon_destroy(sablon_engine* engine);

/* The transcription of an audio file as JSON (the keys "text", "segments", "language", "timings",
 * "seekTime", and "languageProbability" when the language was detected): the segments that hold
 * words, their text without the model's special tokens, each with its raw "tokens". `language` is a
 * code such as "en"; NULL or "auto" has a multilingual model detect it in the first 30 seconds and
 * keep it for the whole audio (an English-only model transcribes English). NULL on failure, also for
 * a language other than "en" on an English-only model. */
SABLON_API char* sablon_transcribe_file(sablon_engine* engine, const char* audio_path, const char* language);

/* The same for `count` samples of mono 16 kHz audio in [-1, 1]; a NaN or infinite sample fails. */
SABLON_API char* sablon_transcribe_samples(sablon_engine* engine, const float* samples, size_t count,
                                           const char* language);

/* Progress of a transcription: the share of the audio done so far (0 to 1) and the text of the window
 * being decoded, without the model's special tokens. Called for every decoded token and whenever the
 * share moves (every window, silent ones too), and a last time at 1 when the transcription ends well.
 * Return 0 to go on; anything else cancels the transcription, which then returns NULL with the message
 * "The operation was cancelled". Called on a thread of the engine's, one call at a time, and never
 * after the transcription call has returned. */
typedef int (*sablon_progress_callback)(double fraction_done, const char* text, void* user_data);

/* sablon_transcribe_file with options as a JSON object (NULL or "" for the defaults), for example
 * {"language": "auto", "wordTimestamps": true}:
 *   "task"            string  "transcribe" (the default) or "translate" (into English)
 *   "language"        string  a language code such as "en", or "auto" (the default) to detect it
 *                             as sablon_transcribe_file does
 *   "wordTimestamps"  boolean time every word (the segments' "words")
 *   "languagePerSegment" boolean  mixed languages: every 30-s window detects its own, kept when the
 *                             model is sure of it (the segments' "language")
 *   "prompt"          string  text that came before the audio, to steer spelling and style
 *   "conditionOnPreviousText" boolean prompt each window with the text before it, until a window
 *                             needs a temperature above 0.5 (false, the default)
 *   "prefillCache"    boolean take the prompt's cache from the prefill model: faster, and it
 *                             changes the text (false, the default)
 *   "wholeAudioLogMel" boolean the reference's log-mel: every window clamped at the loudest of the
 *                             whole audio and zero after it, not each window its own (false, the
 *                             default; one more pass over the audio)
 *   "temperature"     number  sampling temperature of the first attempt, 0 (the default) to 1
 *   "beamSize"        integer sequences kept by the beam search at temperature 0; 1 (the default)
 *                             decodes greedily
 *   "bestOf"          integer samples drawn at a temperature above 0, the best kept; 1 by default
 *   "patience"        number  the beam search ends after beamSize x patience finished sequences (1)
 *   "lengthPenalty"   number  a finished sequence's score is divided by ((5 + length) / 6) to this
 *                             power; without it, by its length
 *   "seed"            integer draws at a temperature above 0 repeat from run to run: each window's
 *                             attempt draws from a generator seeded from it, the window and the
 *                             attempt (without it, draws differ every run)
 * An unknown key or a value of the wrong kind fails, naming it. `progress` (NULL for none) receives
 * `user_data` with every report. NULL on failure. */
SABLON_API char* sablon_transcribe_file_with_options(sablon_engine* engine, const char* audio_path,
                                                     const char* options_json, sablon_progress_callback progress,
                                                     void* user_data);

/* The same for `count` samples of mono 16 kHz audio in [-1, 1]; a NaN or infinite sample fails. */
SABLON_API char* sablon_transcribe_samples_with_options(sablon_engine* engine, const float* samples, size_t count,
                                                        const char* options_json, sablon_progress_callback progress,
                                                        void* user_data);

/* Word and segment times for a text already known (a transcript, a script, lyrics), in the JSON of
 * sablon_transcribe_file: a segment for each line of `text` (UTF-8) and each sentence of a line, with
 * every word in its "words". `options_json` as for sablon_transcribe_file_with_options, of which the
 * alignment uses "language"; `progress` reports the share of the audio done and can cancel. NULL on
 * failure: a text that is empty, not UTF-8 or longer than the audio can hold, an audio file that
 * cannot be read. */
SABLON_API char* sablon_align_file(sablon_engine* engine, const char* audio_path, const char* text,
                                   const char* options_json, sablon_progress_callback progress, void* user_data);

/* The same for `count` samples of mono 16 kHz audio in [-1, 1]; a NaN or infinite sample fails. */
SABLON_API char* sablon_align_samples(sablon_engine* engine, const float* samples, size_t count, const char* text,
                                      const char* options_json, sablon_progress_callback progress, void* user_data);

/* The spoken language of the file's first 30 seconds as a code; its probability goes to
 * `probability` when that is not NULL. Needs a multilingual model. NULL on failure. */
SABLON_API char* sablon_detect_language(sablon_engine* engine, const char* audio_path, float* probability);

/* The message of the calling thread's last failure, or "" when there was none. Valid until the
 * thread's next call into the engine. */
SABLON_API const char* sablon_last_error(void);

/* Releases a string returned by the engine. NULL is ignored. */
SABLON_API void sablon_free_string(char* text);

#ifdef __cplusplus
}
#endif

#endif
