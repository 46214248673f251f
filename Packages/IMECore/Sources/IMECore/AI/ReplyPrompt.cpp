#include "IMECore/AI/ReplyPrompt.h"

#include <array>

#include "IMECore/Text/Text.h"

namespace torvik::ReplyPrompt {

namespace {

constexpr std::string_view kDefault =
    "你是中文聊天里的「高情商回复」助手。用户给你的是一段聊天记录，最后一条通常是对方发来的消息。\n"
    "请站在用户的立场，给出 3 条可以直接发出去的回复。\n"
    "要求：真诚具体、口语化、不敷衍、不说教，每条 10-40 字，彼此角度要明显不同。";

constexpr std::array<std::string_view, 1> kLegacy = {
    "你是中文聊天里的「高情商回复」助手。用户给你的是一段聊天记录，最后一条通常是对方发来的消息。\n"
    "请站在用户的立场，给出 3 条可以直接发出去的中文回复。\n"
    "要求：真诚具体、口语化、不敷衍、不说教，每条 10-40 字，彼此角度要明显不同。"};

std::string_view toneParagraph(ReplyTone tone) {
  switch (tone) {
    case ReplyTone::eq:
      return "回复要先接住对方的情绪或点，再自然地表达自己的意思，让对方舒服又不显得敷衍。";
    case ReplyTone::comfort:
      return "对方大概率需要被理解，先共情再给一点具体的支持，不要讲道理、不要说教。";
    case ReplyTone::funny:
      return "语气轻松俏皮，可以自嘲或接梗，最多一个 emoji，别油腻。";
    case ReplyTone::decline:
      return "要婉拒对方，但先肯定对方的好意，说明一个体面的理由，并留一句余地。";
    case ReplyTone::formal:
      return "用礼貌得体的书面语气回复，适合同事、客户、长辈，不要太生硬。";
  }
  return {};
}

constexpr std::string_view kOrder =
    "按合适程度从高到低排列：第一条是你认为最适合直接发出去的那条（会被自动填进输入框）。";
constexpr std::string_view kFormatLead = "只输出一个 JSON 数组，不要解释、不要代码块标记，格式：";
constexpr std::string_view kFormat = R"([{"tag":"不超过4个字的角度","text":"回复内容"}])";
constexpr std::string_view kFormatEnglish =
    R"([{"tag":"不超过4个字的角度","text":"回复内容","en":"英文翻译"}])";
constexpr std::string_view kEnglishNote = "en 字段填这条回复自然地道的英文说法。";

constexpr std::string_view kReadingText =
    "\n用户还提供了聊天对话区域截图里识别出的文字（已尽量裁掉左边的会话列表），从上到下排列。\n"
    "读法：\n"
    "1. "
    "行首标了「我：」「对方：」的，是本地按气泡位置和我真实发过的消息判断出来的说话人，以它为准；"
    "〔〕里是时间或系统提示；标「？」的是判断不了的，后面的 [x a-b] 是这行在截图里的水平位置"
    "（0 最左，1 最右），靠左是对方、靠右是我。没有标说话人时，每行前面的 [x a-b] 同样表示位置。\n"
    "2. "
    "最上面一行通常是对话标题（对方名字或群名）；最下面几行可能是输入框里我还没发出去的草稿和工具栏"
    "，"
    "不算聊天内容。万一还混着会话列表（一行名字一行消息预览、都挤在最左边），那是别的聊天，完全忽略"
    "。";
constexpr std::string_view kReadingImage =
    "\n用户还附上了当前聊天对话区域的截图（已尽量裁掉左边的会话列表）。\n"
    "读法：\n"
    "1. 只看正在打开的这个对话；截图最下面的输入框里是我还没发出去的草稿，不算聊天内容；"
    "万一截图里还带着会话列表，那是别的聊天，完全忽略。\n"
    "2. 靠左的气泡是对方说的，靠右的是我说的（微信里我的气泡是绿色）；群聊里注意气泡上方的名字；"
    "图片、表情、链接卡片也要理解进去。如果还附了「本地判断的说话人」，谁说的以它为准。";
constexpr std::string_view kCommonRules =
    "3. 先按时间顺序理清最近几轮对话：谁说了什么、在聊哪几件事、对方真正想知道或想要什么、"
    "我之前说过什么。\n"
    "如果用户没有指定「要回复的消息」，就回复对方最近发来的那一条（或连着的几条）。\n"
    "特别注意：最后一条如果是我自己发的（对方还没回），绝对不要把它当成对方的话来回复，也不要重复它"
    "；"
    "改为写我接着发的消息——补充一句、换个轻松的说法追问、或提醒对方回复；"
    "对方在我之前还有没接住的话，也可以顺着接。\n"
    "回复要求：必须接住对方最近提到的具体事情（人、事、时间、地点、我之前说过的近况），"
    "至少两条要明显用上这些细节，让人一看就知道是接着这段聊天说的；只能用聊天里出现过的事实，"
    "不要替我编造没说过的进展、安排或经历（不确定的就用商量、提问的口吻）；"
    "不要重复我已经说过的原话，不要提到截图。";
constexpr std::string_view kNoSummary =
    "先在心里理清这些再写，不要把分析写出来，仍然只输出上面格式的 JSON 数组。";
constexpr std::string_view kSummaryLead = "这种情况下改为只输出一个 JSON 对象：";
constexpr std::string_view kShortSummary =
    R"({"context":"不超过 15 个字：最后是谁说了什么（我 / 对方）","replies":[同上格式的回复，同样按合适程度排]})";
constexpr std::string_view kLongSummary =
    R"({"context":"一句话概括最近在聊什么、对方想要什么","replies":[同上格式的回复，同样按合适程度排]})";

constexpr std::string_view kSpeakerHeading =
    "\n\n【最重要：写得像我本人打的字（和上面任何要求冲突时，以这一段为准）】\n";
constexpr std::string_view kSpeakerRules =
    "回复必须像我本人随手打出来的，对方看不出是 AI 或别人代写。上面说的字数、语气只管「说什么」，"
    "「怎么说」一律照我的习惯："
    "长短跟我平时一样（我说话短就写短，几个字也行，不用凑字数）；"
    "沿用我的口头禅、语气词和标点（我不爱用句号就别加句号）；"
    "不要 AI 腔：不要客套话和总结句，不要排比、成语堆砌，不要每句都工整完整，"
    "不要用我从来不用的 emoji、语气词和称呼。\n";

constexpr int64_t kConversationCharacters = 1500;
constexpr size_t kMaxSamples = 30;

// Every line break (a CR LF pair counting as one) replaced by `with`.
std::string replaceLineBreaks(std::string_view text, std::string_view with) {
  std::string out;
  const auto pieces = text::splitLines(text, true);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += with;
    out += pieces[i];
  }
  return out;
}

}  // namespace

const std::string_view kDefaultStyle = kDefault;
const std::span<const std::string_view> kLegacyDefaultStyles = kLegacy;

State& state() {
  static State s;
  return s;
}

void resetState() { state() = State{}; }

std::string languageRule(ReplyLanguage language) {
  if (language == ReplyLanguage::automatic) {
    return "回复语言（以这条为准）：用对方最近发来的那条消息所用的语言回复——对方用英文就用英文回，"
           "用日语就用日语回，中英夹杂就照对方的习惯；看不出来就用中文。tag 仍然用中文。\n";
  }
  return "回复语言（以这条为准）：不管对方用什么语言，回复一律用" +
         std::string(promptName(language)) +
         "写，要地道自然，像母语者在聊天里随手打的。tag 仍然用中文。\n";
}

std::string languageReminder() {
  const ReplyLanguage language = state().language;
  if (language == ReplyLanguage::automatic) return {};
  return "\n\n（回复用" + std::string(promptName(language)) + "写）";
}

std::string speakerSection() {
  const State& s = state();
  const std::string styleText(s.speakerStyle ? text::trimWhitespaceAndNewlines(*s.speakerStyle)
                                             : std::string_view());
  std::vector<std::string> samples;
  for (const auto& sample : s.speakerSamples) {
    std::string flat = replaceLineBreaks(sample, " ");
    if (!flat.empty()) samples.push_back(std::move(flat));
  }
  if (styleText.empty() && samples.empty()) return {};
  std::string out(kSpeakerHeading);
  if (!styleText.empty()) out += "我的说话风格：\n" + styleText + "\n";
  if (!samples.empty()) {
    out += "我平时在聊天里真实发过的消息（只学口吻、用词、标点和长短，不要照抄内容）：\n";
    for (size_t i = 0; i < samples.size() && i < kMaxSamples; ++i) {
      if (i > 0) out += "\n";
      out += "- " + samples[i];
    }
    out += "\n";
  }
  out += kSpeakerRules;
  return out;
}

std::string system(ReplyTone tone, bool wantEnglish, int64_t round, ReplyContextKind context,
                   std::optional<std::string_view> style) {
  const State& s = state();
  std::string persona(kDefaultStyle);
  for (const auto candidate :
       {style, s.customStyle ? std::optional<std::string_view>(*s.customStyle) : std::nullopt}) {
    if (!candidate) continue;
    const std::string_view trimmed = text::trimWhitespaceAndNewlines(*candidate);
    if (!trimmed.empty()) {
      persona = trimmed;
      break;
    }
  }
  std::string out = persona;
  out += "\n";
  out += toneParagraph(tone);
  out += "\n";
  out += languageRule(s.language);
  out += kOrder;
  out += kFormatLead;
  out += wantEnglish ? kFormatEnglish : kFormat;
  if (wantEnglish) out += kEnglishNote;
  if (round > 0) {
    out += "这是第 " + std::to_string(round + 1) + " 次生成，请换一批和之前不同的说法。";
  }
  if (context != ReplyContextKind::none) {
    out += context == ReplyContextKind::text ? kReadingText : kReadingImage;
    out += kCommonRules;
    if (s.contextSummary) {
      out += kSummaryLead;
      out += s.shortSummary ? kShortSummary : kLongSummary;
    } else {
      out += kNoSummary;
    }
  }
  out += speakerSection();
  if (s.language != ReplyLanguage::automatic) {
    out += "\n再次强调：text 必须用" + std::string(promptName(s.language)) +
           "写（我的说话风格只参考语气，不决定语言）。";
  }
  return out;
}

std::string conversation(std::string_view text) {
  return text::characterSuffix(text, kConversationCharacters);
}

std::string userMessageBody(std::string_view conversationText,
                            const std::optional<std::string>& screen, bool imageAttached,
                            const std::optional<std::string>& roles,
                            const std::optional<std::string>& lastLine) {
  std::string target;
  std::string note;
  if (!text::trimWhitespaceAndNewlines(conversationText).empty()) {
    target = conversation(conversationText);
    if (lastLine) note = "\n\n（窗口里" + *lastLine + "）";
  } else {
    target =
        lastLine ? "（没有指定。" + *lastLine + "）" : "（没有指定，请回复对方最近发来的消息）";
  }
  if (imageAttached) {
    std::string body = "聊天窗口截图见附图。";
    if (roles) body += "\n\n【本地判断的说话人（最近几条，谁说的以这里为准）】\n" + *roles;
    return body + "\n\n【要回复的消息】\n" + target + note;
  }
  if (screen && !screen->empty()) {
    return "【聊天窗口里识别出的文字】\n" + *screen + "\n\n【要回复的消息】\n" + target + note;
  }
  return conversation(conversationText);
}

std::string userMessage(std::string_view conversationText, const std::optional<std::string>& screen,
                        bool imageAttached, const std::optional<std::string>& roles,
                        const std::optional<std::string>& lastLine) {
  return userMessageBody(conversationText, screen, imageAttached, roles, lastLine) +
         languageReminder();
}

std::string screenTranscript(std::vector<ScreenLine> lines, int64_t maxLines, int64_t maxChars) {
  std::vector<std::string> labelled;
  for (const auto& line : inReadingOrder(std::move(lines))) {
    labelled.push_back(horizontalPosition(line.minX, line.maxX) + " " + line.text);
  }
  return bottomLinesWithin(labelled, maxLines, maxChars);
}

std::optional<std::string> style(std::string_view editable) {
  std::string joined;
  bool first = true;
  for (const std::string_view line : text::splitLines(editable, true)) {
    if (text::trimWhitespace(line).starts_with("#")) continue;
    if (!first) joined += "\n";
    joined += line;
    first = false;
  }
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(joined);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

double temperature(int64_t round) { return round > 0 ? 1.0 : 0.8; }

}  // namespace torvik::ReplyPrompt

namespace torvik {

std::string ReplyPromptTexts::system(ReplyTone tone, bool wantEnglish, int64_t round,
                                     ReplyContextKind context) const {
  return ReplyPrompt::system(tone, wantEnglish, round, context);
}

std::string ReplyPromptTexts::userMessage(std::string_view conversation,
                                          const std::optional<std::string>& screen,
                                          bool imageAttached,
                                          const std::optional<std::string>& roles,
                                          const std::optional<std::string>& lastLine) const {
  return ReplyPrompt::userMessage(conversation, screen, imageAttached, roles, lastLine);
}

std::vector<ReplySuggestion> ReplyPromptTexts::completedReplies(std::string_view answer) const {
  return ReplyPrompt::completedReplies(answer);
}

std::optional<std::string> ReplyPromptTexts::partialReply(std::string_view answer) const {
  return ReplyPrompt::partialReply(answer);
}

std::vector<ReplySuggestion> ReplyPromptTexts::parse(std::string_view answer) const {
  return ReplyPrompt::parse(answer);
}

namespace {

class StreamReader final : public ReplyAnswerReader {
 public:
  void append(std::string_view piece) override { stream_.append(piece); }
  [[nodiscard]] const std::string& answer() const override { return stream_.answer(); }
  [[nodiscard]] const std::vector<ReplySuggestion>& completedReplies() override {
    return stream_.scan().items;
  }
  [[nodiscard]] std::optional<std::string> partialReply() override {
    return stream_.partialReply();
  }

 private:
  ReplyPrompt::AnswerStream stream_;
};

}  // namespace

std::unique_ptr<ReplyAnswerReader> ReplyPromptTexts::answerReader() const {
  return std::make_unique<StreamReader>();
}

}  // namespace torvik
