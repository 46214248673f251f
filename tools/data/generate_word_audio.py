#!/usr/bin/env python3
"""Writes the word audio pack "word_audio.pack": spoken clips of the most frequent English words.

Words: the first --words lines of the generated "english_rank.txt" (SUBTLEX-US order), keeping
the first word of each key the pack stores (trimmed, lower-cased) and only words of letters and
apostrophes. Each word is spoken by espeak-ng (voice en-us, its default rate), trimmed of leading
and trailing silence and resampled to 16 kHz mono 16-bit by sox, then encoded by
torvik-wordaudio-encode into Core Audio Format holding Apple Lossless (checked by decoding it
back), and packed by torvik-wordaudio. Words are spoken by --jobs processes at once; the result
does not depend on their number.

Python 3 standard library only. Prints "name TAB value" statistics; exits non-zero with a message
on any failure.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datasources import fail, run  # noqa: E402

TOOL = "generate_word_audio"
PACK = "word_audio.pack"
WORD = re.compile(r"^[A-Za-z][A-Za-z']*$")
# Silence is what stays under 0.1 % of full scale for 10 ms: quiet enough to keep the soft ends
# of words such as "half".
SILENCE = ["silence", "1", "0.01", "0.1%"]


def select_words(rank_text, limit):
    words, keys = [], set()
    for line in rank_text.split("\n"):
        word = line.strip()
        if not word or not WORD.match(word):
            continue
        key = word.lower()
        if key in keys:
            continue
        keys.add(key)
        words.append(word)
        if len(words) == limit:
            break
    return words


def speak(espeak, sox, word, wav):
    """Speaks `word` into the 16 kHz WAV file `wav`; returns an error text or None."""
    voice = subprocess.Popen([espeak, "-v", "en-us", "--stdout", "--", word],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    shaped = subprocess.run([sox, "-q", "-t", "wav", "-", "-r", "16000", "-c", "1", "-b", "16",
                             wav] + SILENCE + ["reverse"] + SILENCE + ["reverse"],
                            stdin=voice.stdout, capture_output=True)
    voice.stdout.close()
    voice_error = voice.stderr.read()
    voice.stderr.close()
    if voice.wait() != 0:
        return f"espeak-ng failed on {word!r}: {voice_error.decode(errors='replace')}"
    if shaped.returncode != 0:
        return f"sox failed on {word!r}: {shaped.stderr.decode(errors='replace')}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--english-rank", required=True, help="the generated english_rank.txt")
    parser.add_argument("--words", type=int, default=2000)
    parser.add_argument("--espeak", required=True)
    parser.add_argument("--sox", required=True)
    parser.add_argument("--encode-tool", default="", help="torvik-wordaudio-encode")
    parser.add_argument("--wordaudio-tool", required=True, help="torvik-wordaudio")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    if not args.encode_tool or not os.path.isfile(args.encode_tool):
        fail(TOOL, "torvik-wordaudio-encode was not built: install libsndfile1-dev "
                   "(bash scripts/deps.sh data) and configure the build again")

    with open(args.english_rank, encoding="utf-8") as f:
        words = select_words(f.read(), args.words)
    if not words:
        fail(TOOL, f"{args.english_rank}: no words")

    work = os.path.join(args.out_dir, "clips")
    os.makedirs(work)
    wavs = [os.path.join(work, f"{i:06d}.wav") for i in range(len(words))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for error in pool.map(lambda item: speak(args.espeak, args.sox, *item),
                              zip(words, wavs)):
            if error:
                fail(TOOL, error)

    # The encoder runs as --jobs processes over interleaved shares of the list.
    lists = []
    for job in range(max(1, args.jobs)):
        path = os.path.join(work, f"encode-{job}.tsv")
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(f"{wav}\t{wav[:-4]}.caf\n" for wav in wavs[job::max(1, args.jobs)]))
        lists.append(path)
    encoders = [subprocess.Popen([args.encode_tool, path], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE) for path in lists]
    for encoder in encoders:
        _, error = encoder.communicate()
        if encoder.returncode != 0:
            sys.stderr.write(error.decode(errors="replace"))
            fail(TOOL, "torvik-wordaudio-encode failed")

    index = os.path.join(work, "index.tsv")
    with open(index, "w", encoding="utf-8") as f:
        f.write("".join(f"{word}\t{os.path.basename(wav)[:-4]}.caf\n"
                        for word, wav in zip(words, wavs)))
    run(TOOL, [args.wordaudio_tool, "build", index, args.out_dir])
    clip_bytes = sum(os.path.getsize(wav[:-4] + ".caf") for wav in wavs)
    wav_bytes = sum(os.path.getsize(wav) for wav in wavs)
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    os.rmdir(work)
    print(f"words\t{len(words)}")
    print(f"clip_bytes\t{clip_bytes}")
    print(f"seconds_of_speech\t{(wav_bytes - 44 * len(wavs)) / 32000:.1f}")


if __name__ == "__main__":
    main()
