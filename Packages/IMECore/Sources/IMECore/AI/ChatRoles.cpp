#include "IMECore/AI/ChatRoles.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "IMECore/Text/Text.h"

namespace torvik {

std::string_view rawValue(ChatSpeaker speaker) {
  switch (speaker) {
    case ChatSpeaker::me:
      return "我";
    case ChatSpeaker::them:
      return "对方";
    case ChatSpeaker::system:
      return "提示";
    case ChatSpeaker::unknown:
      return "？";
  }
  return "？";
}

std::optional<ChatSpeaker> chatSpeakerFromRaw(std::string_view raw) {
  for (const ChatSpeaker s :
       {ChatSpeaker::me, ChatSpeaker::them, ChatSpeaker::system, ChatSpeaker::unknown}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

namespace ChatRoles {

namespace {

constexpr double kSameRow = 0.004;
constexpr double kEdgeTolerance = 0.04;
constexpr double kNear = 0.04;
constexpr double kDefaultLineUnit = 0.03;
constexpr double kJoinGap = 0.9;  // line units
constexpr double kSameColumn = 0.025;
constexpr double kNoticeWidth = 0.3;
constexpr double kNoticeCentre = 0.08;
constexpr double kTitleArea = 0.06;
constexpr double kNameHeightRatio = 0.85;
constexpr size_t kMaxNameCharacters = 12;
constexpr size_t kQuoteCharacters = 40;

struct Bubble {
  std::vector<ScreenLine> lines;
  double minX = 0;
  double maxX = 0;
  double top = 0;
  double bottom = 0;
};

// The element at count / 2 of the ascending values; none for no values.
std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The value with the most values of the list (itself included) strictly within the tolerance;
// among equals the lower (or higher) one, the first visited on a full tie.
std::optional<double> edge(const std::vector<double>& values, bool preferLow) {
  if (values.empty()) return std::nullopt;
  const auto neighbours = [&](double v) {
    return std::count_if(values.begin(), values.end(),
                         [&](double w) { return std::abs(w - v) < kEdgeTolerance; });
  };
  double best = values.front();
  auto bestCount = neighbours(best);
  for (size_t i = 1; i < values.size(); ++i) {
    const double v = values[i];
    const auto count = neighbours(v);
    if (count > bestCount || (count == bestCount && (preferLow ? v < best : v > best))) {
      best = v;
      bestCount = count;
    }
  }
  return best;
}

bool isCentredNotice(const Bubble& bubble) {
  const double centre = (bubble.minX + bubble.maxX) / 2;
  return bubble.lines.size() == 1 && bubble.maxX - bubble.minX < kNoticeWidth &&
         std::abs(centre - 0.5) < kNoticeCentre;
}

bool hasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string quoted(std::string_view text) {
  if (text::characterCount(text) <= kQuoteCharacters) return std::string(text);
  return text::characterPrefix(text, kQuoteCharacters) + "…";
}

}  // namespace

std::string normalize(std::string_view text) {
  std::u32string kept;
  for (const char32_t c : text::scalars(text)) {
    const uint32_t category = U_GET_GC_MASK(static_cast<UChar32>(c));
    if ((category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 || text::isHanScalar(c)) {
      kept += c;
    }
  }
  return text::lowercased(text::utf8(kept));
}

bool matchesMine(std::string_view text, std::span<const std::string> mine) {
  if (text.empty()) return false;
  const size_t length = text::characterCount(text);
  for (const std::string& sent : mine) {
    if (sent == text) return true;
    if (length >= 4 && text::characterCount(sent) >= 4 &&
        (sent.find(text) != std::string::npos || text.find(sent) != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

std::vector<ChatTurn> turns(std::vector<ScreenLine> lines, std::span<const std::string> mine,
                            const std::optional<std::string>& draft) {
  std::vector<ScreenLine> kept = inReadingOrder(std::move(lines));
  if (kept.empty()) return {};

  std::vector<double> heights;
  for (const auto& line : kept) {
    if (line.height > 0) heights.push_back(line.height);
  }
  std::optional<double> unit = median(std::move(heights));
  if (!unit) {
    std::vector<double> pitches;
    for (size_t i = 1; i < kept.size(); ++i) {
      const double pitch = kept[i].top - kept[i - 1].top;
      if (pitch > kSameRow) pitches.push_back(pitch);
    }
    unit = median(std::move(pitches));
  }
  const double lineUnit = unit.value_or(kDefaultLineUnit);

  std::vector<Bubble> bubbles;
  for (auto& line : kept) {
    const double bottom = line.top + (line.height > 0 ? line.height : lineUnit);
    if (!bubbles.empty()) {
      Bubble& latest = bubbles.back();
      if (line.top - latest.bottom < kJoinGap * lineUnit &&
          std::abs(line.minX - latest.minX) < kSameColumn) {
        latest.maxX = std::max(latest.maxX, line.maxX);
        latest.bottom = std::max(latest.bottom, bottom);
        latest.lines.push_back(std::move(line));
        continue;
      }
    }
    Bubble bubble{
        .lines = {}, .minX = line.minX, .maxX = line.maxX, .top = line.top, .bottom = bottom};
    bubble.lines.push_back(std::move(line));
    bubbles.push_back(std::move(bubble));
  }

  const std::string draftKey = draft ? normalize(*draft) : std::string();
  const auto joinedKey = [](const Bubble& bubble) {
    std::string joined;
    for (const auto& line : bubble.lines) joined += line.text;
    return normalize(joined);
  };

  std::vector<const Bubble*> chosen;
  for (const auto& bubble : bubbles) {
    if (isCentredNotice(bubble)) continue;
    if (bubble.top <= kTitleArea) continue;
    if (!draftKey.empty() && joinedKey(bubble) == draftKey) continue;
    chosen.push_back(&bubble);
  }
  std::vector<double> lefts, rights;
  for (const Bubble* bubble : chosen) {
    if (bubble->minX < 0.5) lefts.push_back(bubble->minX);
    if (bubble->maxX > 0.6) rights.push_back(bubble->maxX);
  }
  const double leftEdge = edge(lefts, true).value_or(0);
  const double rightEdge = edge(rights, false).value_or(1);

  const bool someRight = std::any_of(chosen.begin(), chosen.end(), [&](const Bubble* b) {
    return std::abs(b->maxX - rightEdge) < kEdgeTolerance && b->minX - leftEdge > 0.15 &&
           b->maxX > 0.75;
  });
  const bool someLeft = std::any_of(chosen.begin(), chosen.end(), [&](const Bubble* b) {
    return std::abs(b->minX - leftEdge) < kEdgeTolerance && rightEdge - b->maxX > 0.12;
  });
  const bool twoSided = someRight && someLeft;

  std::vector<std::string> keys;
  for (const auto& sent : mine) {
    std::string key = normalize(sent);
    if (!key.empty()) keys.push_back(std::move(key));
  }

  std::vector<ChatTurn> out;
  for (const auto& bubble : bubbles) {
    std::span<const ScreenLine> body = bubble.lines;
    std::optional<std::string_view> name;
    if (body.size() > 1 && body[0].height > 0 && body[1].height > 0 &&
        body[0].height < kNameHeightRatio * body[1].height &&
        text::characterCount(body[0].text) <= kMaxNameCharacters) {
      name = body[0].text;
      body = body.subspan(1);
    }
    const bool spaced =
        body.size() > 1 &&
        std::none_of(body.begin(), body.end(), [](const auto& l) { return hasNonAscii(l.text); });
    std::string message;
    for (size_t i = 0; i < body.size(); ++i) {
      if (i > 0 && spaced) message += " ";
      message += body[i].text;
    }
    if (name) message = "（" + std::string(*name) + "）" + message;
    const std::string key = normalize(message);
    if (!draftKey.empty() && key == draftKey) continue;

    ChatTurn turn{.speaker = ChatSpeaker::unknown,
                  .text = std::move(message),
                  .byMine = false,
                  .minX = bubble.minX,
                  .maxX = bubble.maxX};
    const bool nearLeft = std::abs(bubble.minX - leftEdge) < kNear;
    const bool nearRight = std::abs(bubble.maxX - rightEdge) < kNear;
    if (isCentredNotice(bubble)) {
      turn.speaker = ChatSpeaker::system;
    } else if (matchesMine(key, keys)) {
      if (twoSided && nearLeft && !nearRight) {
        const bool substantial = text::characterCount(key) > 3;
        turn.speaker = substantial ? ChatSpeaker::me : ChatSpeaker::them;
        turn.byMine = substantial;
      } else {
        turn.speaker = ChatSpeaker::me;
        turn.byMine = true;
      }
    } else if (twoSided) {
      if (nearRight && !nearLeft) {
        turn.speaker = ChatSpeaker::me;
      } else if (nearLeft && !nearRight) {
        turn.speaker = ChatSpeaker::them;
      }
    }
    out.push_back(std::move(turn));
  }
  return out;
}

std::optional<ChatTurn> last(std::span<const ChatTurn> turns) {
  for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
    if (it->speaker != ChatSpeaker::system) return *it;
  }
  return std::nullopt;
}

bool confident(std::span<const ChatTurn> turns) {
  return std::count_if(turns.begin(), turns.end(), [](const ChatTurn& t) {
           return t.speaker == ChatSpeaker::me || t.speaker == ChatSpeaker::them;
         }) >= 2;
}

std::string transcript(std::span<const ChatTurn> turns, int64_t maxChars) {
  std::vector<std::string> lines;
  for (const ChatTurn& turn : turns) {
    switch (turn.speaker) {
      case ChatSpeaker::me:
        lines.push_back("我：" + turn.text);
        break;
      case ChatSpeaker::them:
        lines.push_back("对方：" + turn.text);
        break;
      case ChatSpeaker::system:
        lines.push_back("〔" + turn.text + "〕");
        break;
      case ChatSpeaker::unknown:
        lines.push_back("？" + horizontalPosition(turn.minX, turn.maxX) + "：" + turn.text);
        break;
    }
  }
  return bottomLinesWithin(lines, std::numeric_limits<int64_t>::max(), maxChars);
}

std::optional<std::string> lastLine(std::span<const ChatTurn> turns) {
  const auto latest = last(turns);
  if (!latest || latest->speaker == ChatSpeaker::unknown) return std::nullopt;
  const std::string message = quoted(latest->text);
  if (latest->speaker == ChatSpeaker::them) {
    return "最后一条是【对方】发的：「" + message + "」。";
  }
  std::string out = "最后一条是【我】发的：「" + message + "」，对方还没回。";
  for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
    if (it->speaker == ChatSpeaker::them) {
      out += "对方在这之前最近说的是：「" + quoted(it->text) + "」。";
      break;
    }
  }
  return out;
}

}  // namespace ChatRoles

}  // namespace torvik
