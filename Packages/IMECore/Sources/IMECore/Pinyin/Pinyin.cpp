#include "IMECore/Pinyin/Pinyin.h"

#include <cmath>
#include <limits>

namespace torvik {

const std::vector<std::pair<int64_t, std::string>>& FuzzyOptions::allCases() {
  static const std::vector<std::pair<int64_t, std::string>> kCases = {
      {zh_z, "z = zh"},     {ch_c, "c = ch"},     {sh_s, "s = sh"},
      {n_l, "n = l"},       {h_f, "h = f"},       {r_l, "r = l"},
      {an_ang, "an = ang"}, {en_eng, "en = eng"}, {in_ing, "in = ing"},
  };
  return kCases;
}

namespace Pinyin {

const SyllableSet& segmentSyllables() {
  static const SyllableSet kSet = [] {
    std::vector<std::string> out;
    for (const auto& s : Syllables::all().ordered()) {
      if (s != "m" && s != "n" && s != "ng" && s != "hm" && s != "hng") out.push_back(s);
    }
    return SyllableSet(std::move(out));
  }();
  return kSet;
}

const SyllableSet& prefixes() {
  static const SyllableSet kSet = [] {
    std::vector<std::string> out;
    for (const auto& s : segmentSyllables().ordered()) {
      for (size_t n = 1; n <= s.size(); ++n) out.push_back(s.substr(0, n));
    }
    return SyllableSet(std::move(out));
  }();
  return kSet;
}

bool isSyllable(std::string_view s) { return segmentSyllables().contains(s); }

std::vector<PinyinToken> segment(std::span<const std::string> letters,
                                 const std::set<int64_t>& forced) {
  const size_t n = letters.size();
  if (n == 0) return {};

  // Pieces are read as slices of one joined string, so no piece string is built per trial.
  std::string joined;
  std::vector<size_t> offset(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    offset[i] = joined.size();
    joined += letters[i];
  }
  offset[n] = joined.size();
  const std::string_view all(joined);

  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> cost(n + 1, kInf);
  std::vector<std::pair<size_t, bool>> next(n + 1, {0, false});
  cost[n] = 0;
  const auto& syllables = segmentSyllables();
  const auto& prefixSet = prefixes();

  for (size_t e = n; e-- > 0;) {
    const size_t last = std::min(e + 6, n);
    for (size_t j = e + 1; j <= last; ++j) {
      if (!forced.empty()) {
        auto it = forced.upper_bound(static_cast<int64_t>(e));
        if (it != forced.end() && *it < static_cast<int64_t>(j)) break;
      }
      const std::string_view piece = all.substr(offset[e], offset[j] - offset[e]);
      double pieceCost;
      bool full = false;
      if (syllables.contains(piece)) {
        pieceCost = 1.0;
        full = true;
      } else if (prefixSet.contains(piece)) {
        pieceCost = 1.6;
      } else if (j == e + 1) {
        pieceCost = 20.0;
      } else {
        continue;
      }
      if (!std::isfinite(cost[j])) continue;
      const double t = pieceCost + cost[j];
      if (t < cost[e] - 1e-9 || (std::fabs(t - cost[e]) < 1e-9 && next[e].first < j)) {
        cost[e] = t;
        next[e] = {j, full};
      }
    }
  }

  std::vector<PinyinToken> tokens;
  for (size_t i = 0; i < n;) {
    const auto [end, full] = next[i];
    tokens.push_back(PinyinToken{std::string(all.substr(offset[i], offset[end] - offset[i])),
                                 static_cast<int64_t>(i), static_cast<int64_t>(end), full});
    i = end;
  }
  return tokens;
}

std::vector<PinyinToken> segment(std::string_view letters, const std::set<int64_t>& forced) {
  std::vector<std::string> chars;
  chars.reserve(letters.size());
  for (char c : letters) chars.emplace_back(1, c);
  return segment(std::span<const std::string>(chars), forced);
}

namespace {

std::pair<std::string_view, std::string_view> splitInitial(std::string_view s) {
  if (s.starts_with("zh") || s.starts_with("ch") || s.starts_with("sh")) {
    return {s.substr(0, 2), s.substr(2)};
  }
  constexpr std::string_view kInitials = "bpmfdtnlgkhjqxrzcsyw";
  if (!s.empty() && kInitials.find(s.front()) != std::string_view::npos) {
    return {s.substr(0, 1), s.substr(1)};
  }
  return {std::string_view(), s};
}

}  // namespace

std::vector<std::string> fuzzyVariants(std::string_view s, FuzzyOptions o) {
  if (o.isEmpty()) return {std::string(s)};
  const auto [initial, rest] = splitInitial(s);

  std::vector<std::string_view> initials{initial};
  struct InitialPair {
    int64_t option;
    std::string_view a, b;
  };
  static constexpr InitialPair kInitialPairs[] = {
      {FuzzyOptions::zh_z, "zh", "z"}, {FuzzyOptions::ch_c, "ch", "c"},
      {FuzzyOptions::sh_s, "sh", "s"}, {FuzzyOptions::n_l, "n", "l"},
      {FuzzyOptions::h_f, "h", "f"},   {FuzzyOptions::r_l, "r", "l"},
  };
  for (const auto& p : kInitialPairs) {
    if (!o.contains(p.option)) continue;
    if (initial == p.a)
      initials.push_back(p.b);
    else if (initial == p.b)
      initials.push_back(p.a);
  }

  std::vector<std::string> finals{std::string(rest)};
  struct FinalPair {
    int64_t option;
    std::string_view shortForm, longForm;
  };
  static constexpr FinalPair kFinalPairs[] = {
      {FuzzyOptions::an_ang, "an", "ang"},
      {FuzzyOptions::en_eng, "en", "eng"},
      {FuzzyOptions::in_ing, "in", "ing"},
  };
  for (const auto& p : kFinalPairs) {
    if (!o.contains(p.option)) continue;
    if (rest.ends_with(p.longForm)) {
      finals.push_back(std::string(rest.substr(0, rest.size() - p.longForm.size())) +
                       std::string(p.shortForm));
    } else if (rest.ends_with(p.shortForm)) {
      finals.push_back(std::string(rest.substr(0, rest.size() - p.shortForm.size())) +
                       std::string(p.longForm));
    }
  }

  std::vector<std::string> result;
  const auto& all = Syllables::all();
  for (const auto ini : initials) {
    for (const auto& fin : finals) {
      std::string candidate = std::string(ini) + fin;
      if (!all.contains(candidate)) continue;
      bool seen = false;
      for (const auto& r : result) seen = seen || r == candidate;
      if (!seen) result.push_back(std::move(candidate));
    }
  }
  bool hasSelf = false;
  for (const auto& r : result) hasSelf = hasSelf || r == s;
  if (!hasSelf) result.insert(result.begin(), std::string(s));
  return result;
}

}  // namespace Pinyin
}  // namespace torvik
