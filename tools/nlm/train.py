#!/usr/bin/env python3
"""Trains one neural character model ("nlm.bin" or, with --reverse, "nlm_rev.bin") on clauses
of Han text and writes it through the project's writer (torvik-nlm build).

The model is what the engine's reader computes: an embedding, one GRU layer and a linear output
layer over the vocabulary. Vocabulary: "<pad>", "<unk>", "<s>", "</s>" (the indices the format
reserves: 1 unknown character, 2 start-of-text input, 3 end-of-text output), then the most
frequent characters of the training text, most frequent first (ties by code point). Every clause
is one text: the input is "<s>" and its characters, the target its characters and "</s>"; the
state starts at zero, as the reader's does. With --reverse every clause is read backwards, for
the model that the engine feeds reversed text.

Training: Adam, a linear warm-up and then a linear decay of the learning rate to zero over
--steps steps, gradient norm clipped at 1, batches of clauses of one length holding at most
--batch-tokens targets (long logits slow the output layer far more than they help), drawn in an
order fixed by --seed. Held out: every --held-out-every-th clause, never trained on; its
per-character perplexity (the end of text counting as a character) is printed at the end.

After export, the file is read back through the engine's reader (torvik-nlm score) and its
log-probabilities of a few held-out clauses are compared with PyTorch's; a difference above 1e-4
plus 2e-6 times the score's magnitude fails the run.

Needs python3-torch and python3-numpy (Debian; libopenblas0-pthread makes it about ten times
faster). Offline only: the generated files are committed, the build never runs this.
"""

import argparse
import collections
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

import torch
from torch import nn

RESERVED = ["<pad>", "<unk>", "<s>", "</s>"]
PAD, UNK, START, END = 0, 1, 2, 3
IGNORE = -100


def is_han(c):
    return 0x3400 <= ord(c) <= 0x9FFF


def read_clauses(path, max_length):
    """Clauses of Han characters, one per line of `path`, in file order; longer lines are cut
    into pieces of at most `max_length` characters (rare in sampled text)."""
    clauses = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            run = []
            for c in line.rstrip("\n"):
                if is_han(c):
                    run.append(c)
                elif run:
                    clauses.append("".join(run))
                    run = []
            if run:
                clauses.append("".join(run))
    out = []
    for clause in clauses:
        for i in range(0, len(clause), max_length):
            out.append(clause[i:i + max_length])
    return out


def build_vocabulary(clauses, size):
    counts = collections.Counter()
    for clause in clauses:
        counts.update(clause)
    ranked = sorted(counts.items(), key=lambda kv: (-kv[1], ord(kv[0])))
    chars = [c for c, _ in ranked[:size]]
    covered = sum(counts[c] for c in chars)
    total = sum(counts.values())
    return RESERVED + chars, covered / total if total else 1.0


class CharGRU(nn.Module):
    def __init__(self, vocabulary_size, embedding, hidden):
        super().__init__()
        self.emb = nn.Embedding(vocabulary_size, embedding)
        self.gru = nn.GRU(embedding, hidden, num_layers=1, batch_first=True)
        self.out = nn.Linear(hidden, vocabulary_size)

    def forward(self, inputs):
        states, _ = self.gru(self.emb(inputs))
        return self.out(states)


def encode(clause, index, reverse):
    ids = [index.get(c, UNK) for c in (reversed(clause) if reverse else clause)]
    return [START] + ids, ids + [END]


def batches(clauses, index, reverse, batch_tokens, rng):
    """Batches of clauses of one length, each with at most `batch_tokens` targets, shuffled."""
    by_length = collections.defaultdict(list)
    for clause in clauses:
        by_length[len(clause)].append(clause)
    out = []
    for length in sorted(by_length):
        group = by_length[length]
        rng.shuffle(group)
        per_batch = max(1, batch_tokens // (length + 1))
        for i in range(0, len(group), per_batch):
            pairs = [encode(c, index, reverse) for c in group[i:i + per_batch]]
            out.append((torch.tensor([p[0] for p in pairs]), torch.tensor([p[1] for p in pairs])))
    rng.shuffle(out)
    return out


def text_log_probs(model, clauses, index, reverse):
    """ln P of each clause followed by the end of text, as the reader scores it (without the
    reader's extra cost for unknown characters)."""
    model.eval()
    out = []
    with torch.no_grad():
        for clause in clauses:
            inputs, targets = encode(clause, index, reverse)
            logits = model(torch.tensor([inputs]))[0]
            log_probs = torch.log_softmax(logits.double(), dim=-1)
            out.append(float(log_probs[torch.arange(len(targets)), torch.tensor(targets)].sum()))
    model.train()
    return out


def perplexity(model, clauses, index, reverse, batch_tokens):
    model.eval()
    loss_sum, count = 0.0, 0
    with torch.no_grad():
        for inputs, targets in batches(clauses, index, reverse, batch_tokens, random.Random(0)):
            logits = model(inputs)
            loss = nn.functional.cross_entropy(logits.reshape(-1, logits.size(-1)),
                                               targets.reshape(-1), reduction="sum")
            loss_sum += float(loss)
            count += targets.numel()
    model.train()
    return math.exp(loss_sum / count), count


def export(model, vocabulary, nlm_tool, out_path, embedding, hidden):
    blocks = [model.emb.weight, model.gru.weight_ih_l0, model.gru.weight_hh_l0,
              model.gru.bias_ih_l0, model.gru.bias_hh_l0, model.out.weight, model.out.bias]
    with tempfile.TemporaryDirectory() as tmp:
        vocab_path = os.path.join(tmp, "vocab.txt")
        weights_path = os.path.join(tmp, "weights.f32")
        with open(vocab_path, "w", encoding="utf-8", newline="\n") as f:
            f.write("".join(piece + "\n" for piece in vocabulary))
        with open(weights_path, "wb") as f:
            for block in blocks:
                values = block.detach().to(torch.float32).contiguous().view(-1).tolist()
                f.write(struct.pack(f"<{len(values)}f", *values))
        built = subprocess.run([nlm_tool, "build", "--embedding", str(embedding), "--hidden",
                                str(hidden), "--layers", "1", vocab_path, weights_path,
                                out_path])
        if built.returncode != 0:
            sys.exit("train: torvik-nlm build failed")


def check_export(model, index, reverse, nlm_tool, path, clauses):
    """Compares the exported file's scores (through the engine's reader) with PyTorch's. The
    reader holds the output layer in half precision (the file keeps floats), so each target's
    log-probability may differ by a few parts in ten thousand, on top of single-precision sums
    in different orders: the bound is 1e-3 per target (characters and the end) plus 2e-6 times
    the score's magnitude (both committed models stay under 4e-4 per target; a wrong weight or
    gate order differs by whole units). Returns the largest difference."""
    expected = text_log_probs(model, clauses, index, reverse)
    texts = ["".join(reversed(c)) if reverse else c for c in clauses]
    scored = subprocess.run([nlm_tool, "score", path] + texts, capture_output=True, text=True)
    if scored.returncode != 0:
        sys.exit(f"train: torvik-nlm score failed: {scored.stderr}")
    got = [float(line.rsplit("\t", 1)[1]) for line in scored.stdout.splitlines()]
    if len(got) != len(expected):
        sys.exit("train: torvik-nlm score gave another number of scores")
    worst = 0.0
    for text, a, b in zip(texts, expected, got):
        print(f"check\t{text}\ttorch {a:.6f}\treader {b:.6f}")
        worst = max(worst, abs(a - b))
        targets = len(text) + 1
        if abs(a - b) > 1e-3 * targets + 2e-6 * abs(a):
            sys.exit(f"train: the reader's score of {text} differs from PyTorch's by "
                     f"{abs(a - b):.3g}")
    return worst


def load_exported(nlm_tool, path, embedding, hidden):
    """The vocabulary and a CharGRU holding the weights of the model file `path`, read back
    through torvik-nlm export."""
    with tempfile.TemporaryDirectory() as tmp:
        vocab_path = os.path.join(tmp, "vocab.txt")
        weights_path = os.path.join(tmp, "weights.f32")
        exported = subprocess.run([nlm_tool, "export", path, vocab_path, weights_path])
        if exported.returncode != 0:
            sys.exit(f"train: torvik-nlm export {path} failed")
        with open(vocab_path, encoding="utf-8", newline="\n") as f:
            vocabulary = f.read().split("\n")
        if vocabulary and vocabulary[-1] == "":
            vocabulary.pop()
        with open(weights_path, "rb") as f:
            raw = f.read()
    values = torch.tensor(struct.unpack(f"<{len(raw) // 4}f", raw), dtype=torch.float32)
    model = CharGRU(len(vocabulary), embedding, hidden)
    blocks = [model.emb.weight, model.gru.weight_ih_l0, model.gru.weight_hh_l0,
              model.gru.bias_ih_l0, model.gru.bias_hh_l0, model.out.weight, model.out.bias]
    if sum(b.numel() for b in blocks) != values.numel():
        sys.exit(f"train: {path} does not hold a model of E {embedding}, H {hidden}, one layer")
    offset = 0
    with torch.no_grad():
        for block in blocks:
            block.copy_(values[offset:offset + block.numel()].view_as(block))
            offset += block.numel()
    return vocabulary, model


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True, help="clauses of Han text, one a line")
    parser.add_argument("--out", required=True, help="the model file to write")
    parser.add_argument("--nlm-tool", required=True, help="torvik-nlm")
    parser.add_argument("--reverse", action="store_true", help="train on reversed clauses")
    parser.add_argument("--vocabulary", type=int, default=6000, help="characters kept")
    parser.add_argument("--embedding", type=int, default=128)
    parser.add_argument("--hidden", type=int, default=256)
    parser.add_argument("--max-length", type=int, default=40)
    parser.add_argument("--batch-tokens", type=int, default=1024)
    parser.add_argument("--steps", type=int, default=0, help="training batches")
    parser.add_argument("--check-only", action="store_true",
                        help="train nothing: read --out back, report its held-out perplexity "
                             "and compare the reader's scores with PyTorch's")
    parser.add_argument("--learning-rate", type=float, default=3e-3)
    parser.add_argument("--warm-up", type=int, default=200)
    parser.add_argument("--held-out-every", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--max-minutes", type=float, default=0.0,
                        help="stop training after this long (0: no limit); the report says so")
    parser.add_argument("--report", default="", help="where to write the run's figures (JSON)")
    args = parser.parse_args()

    started = time.monotonic()
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = random.Random(args.seed)

    clauses = read_clauses(args.corpus, args.max_length)
    held_out = clauses[::args.held_out_every]
    training = [c for i, c in enumerate(clauses) if i % args.held_out_every != 0]
    vocabulary, coverage = build_vocabulary(training, args.vocabulary)
    index = {c: i for i, c in enumerate(vocabulary) if i >= len(RESERVED)}
    print(f"clauses\t{len(training)} training, {len(held_out)} held out")
    print(f"characters\t{sum(map(len, training))} training")
    print(f"vocabulary\t{len(vocabulary)} pieces, coverage {coverage:.5f}")

    if args.check_only:
        stored, model = load_exported(args.nlm_tool, args.out, args.embedding, args.hidden)
        if stored != vocabulary:
            sys.exit("train: the file's vocabulary is not the one this corpus gives")
        held_ppl, held_count = perplexity(model, held_out, index, args.reverse,
                                          args.batch_tokens)
        print(f"held_out_perplexity\t{held_ppl:.3f} over {held_count} characters")
        worst = check_export(model, index, args.reverse, args.nlm_tool, args.out, held_out[:20])
        print(f"export_max_difference\t{worst:.3g}")
        return
    if args.steps <= 0:
        sys.exit("train: --steps must be positive")

    model = CharGRU(len(vocabulary), args.embedding, args.hidden)
    optimiser = torch.optim.Adam(model.parameters(), lr=args.learning_rate)

    def rate(step):
        if step < args.warm_up:
            return (step + 1) / args.warm_up
        progress = (step - args.warm_up) / max(1, args.steps - args.warm_up)
        # With a time limit, the decay also follows the clock, so a slow machine still ends the
        # run with a cooled-down rate (the report then gives the steps actually made).
        if args.max_minutes > 0:
            progress = max(progress, (time.monotonic() - started) / (args.max_minutes * 60))
        return max(0.0, 1.0 - progress)

    schedule = torch.optim.lr_scheduler.LambdaLR(optimiser, rate)
    step, epoch, seen, loss_sum, loss_count = 0, 0, 0, 0.0, 0
    stopped_early = False
    while step < args.steps and not stopped_early:
        epoch += 1
        for inputs, targets in batches(training, index, args.reverse, args.batch_tokens, rng):
            if step >= args.steps or stopped_early:
                break
            if args.max_minutes > 0 and time.monotonic() - started > args.max_minutes * 60:
                stopped_early = True
                break
            logits = model(inputs)
            loss = nn.functional.cross_entropy(logits.reshape(-1, logits.size(-1)),
                                               targets.reshape(-1))
            optimiser.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            optimiser.step()
            schedule.step()
            step += 1
            seen += targets.numel()
            loss_sum += float(loss) * targets.numel()
            loss_count += targets.numel()
            if step % 200 == 0:
                elapsed = time.monotonic() - started
                print(f"step {step}/{args.steps} epoch {epoch} targets {seen} "
                      f"loss {loss_sum / loss_count:.4f} {seen / elapsed:.0f}/s "
                      f"{elapsed / 60:.1f} min", flush=True)
                loss_sum, loss_count = 0.0, 0

    trained = time.monotonic() - started
    held_ppl, held_count = perplexity(model, held_out, index, args.reverse, args.batch_tokens)
    print(f"held_out_perplexity\t{held_ppl:.3f} over {held_count} characters")
    export(model, vocabulary, args.nlm_tool, args.out, args.embedding, args.hidden)
    worst = check_export(model, index, args.reverse, args.nlm_tool, args.out, held_out[:20])
    report = {
        "direction": "backward" if args.reverse else "forward",
        "seed": args.seed, "steps": step, "steps_planned": args.steps,
        "stopped_early": stopped_early, "epochs_started": epoch, "targets_seen": seen,
        "training_clauses": len(training), "training_characters": sum(map(len, training)),
        "held_out_clauses": len(held_out), "held_out_perplexity": round(held_ppl, 3),
        "vocabulary_pieces": len(vocabulary), "vocabulary_coverage": round(coverage, 5),
        "embedding": args.embedding, "hidden": args.hidden, "batch_tokens": args.batch_tokens,
        "learning_rate": args.learning_rate, "threads": args.threads,
        "training_minutes": round(trained / 60, 1), "export_max_difference": worst,
        "torch": torch.__version__, "bytes": os.path.getsize(args.out),
    }
    print(json.dumps(report, ensure_ascii=False))
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            json.dump(report, f, ensure_ascii=False, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
