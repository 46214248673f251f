#include "IMECore/AI/StyleMemory.h"

#include <algorithm>
#include <set>

#include "Foundation/AtomicFile.h"
#include "IMECore/AI/MyMessages.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/SharedInstance.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

constexpr int64_t kAnalyzeAfter = 30;
constexpr int64_t kFirstAnalyzeAfter = 10;
constexpr double kEditSlackSeconds = 2;
constexpr int64_t kSampleSource = 200;
constexpr size_t kMinSampleCharacters = 2;
constexpr size_t kMaxSampleCharacters = 60;
constexpr size_t kMaxSamples = 25;
constexpr int64_t kMaterialMessages = 400;
constexpr size_t kEnoughMessages = 60;
constexpr size_t kMinCommitCharacters = 4;
constexpr size_t kMaxCommitCharacters = 40;
constexpr size_t kMaxCommitted = 300;
constexpr size_t kMinMaterialLines = 10;
constexpr int64_t kMaxUserTextCharacters = 12000;

SharedInstance<StyleMemory>& slot() {
  static SharedInstance<StyleMemory> instance;
  return instance;
}

bool hasUnifiedIdeograph(std::string_view text) {
  for (const char32_t c : text::scalars(text)) {
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

std::string withSpacesForLineBreaks(std::string_view text) {
  std::string out;
  const auto pieces = text::splitLines(text, true);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += " ";
    out += pieces[i];
  }
  return out;
}

}  // namespace

const std::string_view StyleMemory::kAnalysisPrompt =
    "你是语言风格分析师。下面是同一个人在微信等聊天软件里亲手打出来发出去的消息（有些是输入法里上屏"
    "过的片段）。\n"
    "请总结这个人的说话风格，用来让别人代写的回复看起来就像他本人打的。只写能从这些消息里看出来的特"
    "征，不要编。\n"
    "按这几项写，每项 1-3 行，具体到词和符号，并给出原话里的例子：\n"
    "1. 整体语气和性格（比如直爽、随和、爱开玩笑、礼貌克制）\n"
    "2. 句子长短和节奏（一般几个字、爱不爱分几条发、会不会省略主语）\n"
    "3. 标点和符号（用不用句号、爱用哪些标点、空格、波浪线、省略号）\n"
    "4. 口头禅和常用词、常用语气词（哈、嗯、呀、啦、哈哈哈…）\n"
    "5. emoji 和表情的使用\n"
    "6. 称呼和对不同人的差别（如果看得出）\n"
    "7. 中英混用、网络用语\n"
    "8. 他基本不会说的话（比如过于客套、书面的说法）\n"
    "输出纯文本，不要标题前缀以外的解释，总共不超过 500 字。";

StyleMemory::StyleMemory(Environment environment)
    : environment_(std::move(environment)),
      url_(environment_.supportFolder.empty() ? std::filesystem::path()
                                              : environment_.supportFolder / kFileName),
      self_(std::make_shared<StyleMemory*>(this)) {
  if (!environment_.settings) {
    environment_.settings = platform::SettingsStore::shared(MacAI::kSettingsSuite);
  }
  if (!environment_.clock) environment_.clock = platform::Clock::system();
  reloadIfChanged();
}

StyleMemory& StyleMemory::shared() {
  return slot().get([] { return std::make_shared<StyleMemory>(Environment{}); });
}

void StyleMemory::setShared(std::shared_ptr<StyleMemory> instance) {
  slot().set(std::move(instance));
}

std::vector<UserLexicon::Choice> StyleMemory::allChoices(const UserLexicon& lexicon) {
  std::vector<UserLexicon::Choice> out;
  for (const auto& [key, choices] : lexicon.choices()) {
    out.insert(out.end(), choices.begin(), choices.end());
  }
  return out;
}

MyMessages& StyleMemory::messages() const {
  return environment_.messages ? *environment_.messages : MyMessages::shared();
}

std::optional<std::string> StyleMemory::style() const {
  const auto text = UserFiles::readText(url_, kMaxPromptFileBytes);
  if (!text) return std::nullopt;
  return ReplyPrompt::style(*text);
}

void StyleMemory::reloadIfChanged() {
  const auto date = UserFiles::modificationDate(url_);
  if (date == loadedAt_) return;
  loadedAt_ = date;
  ReplyPrompt::state().speakerStyle = style();
}

bool StyleMemory::userEdited() const {
  const auto date = UserFiles::modificationDate(url_);
  if (!date) return false;
  return date->sinceEpoch() >
         environment_.settings->doubleValue(kGeneratedAtKey) + kEditSlackSeconds;
}

void StyleMemory::applyToPrompt() {
  reloadIfChanged();
  MyMessages& log = messages();
  log.load();
  const std::vector<std::string> own = log.mine(kSampleSource);
  std::vector<std::string> taken;
  std::set<std::string, std::less<>> seen;
  for (auto it = own.rbegin(); it != own.rend() && taken.size() < kMaxSamples; ++it) {
    const size_t length = text::characterCount(*it);
    if (length < kMinSampleCharacters || length > kMaxSampleCharacters) continue;
    if (!seen.insert(*it).second) continue;
    taken.push_back(*it);
  }
  std::reverse(taken.begin(), taken.end());
  ReplyPrompt::state().speakerSamples = std::move(taken);
}

void StyleMemory::noteNewMessage() {
  const int64_t n = environment_.settings->integer(kNewMessagesKey) + 1;
  // A failed write is logged by the store; the count then starts again from the stored value.
  (void)environment_.settings->setInteger(kNewMessagesKey, n);
  std::error_code error;
  const bool hasFile = !url_.empty() && std::filesystem::exists(url_, error);
  if ((n >= kAnalyzeAfter || (!hasFile && n >= kFirstAnalyzeAfter)) && !userEdited()) {
    analyze(nullptr);
  }
}

StyleMemory::Material StyleMemory::material() const {
  MyMessages& log = messages();
  log.load();
  Material material;
  material.lines = log.mine(kMaterialMessages);
  material.messages = material.lines.size();
  if (material.lines.size() >= kEnoughMessages || !environment_.choices) return material;
  auto choices = environment_.choices();
  if (!choices) return material;
  std::stable_sort(choices->begin(), choices->end(),
                   [](const auto& a, const auto& b) { return a.t > b.t; });
  std::set<std::string, std::less<>> taken(material.lines.begin(), material.lines.end());
  for (const auto& choice : *choices) {
    if (material.extra >= kMaxCommitted) break;
    const size_t length = text::characterCount(choice.text);
    if (length < kMinCommitCharacters || length > kMaxCommitCharacters) continue;
    if (!hasUnifiedIdeograph(choice.text)) continue;
    if (!taken.insert(choice.text).second) continue;
    material.lines.push_back(choice.text);
    ++material.extra;
  }
  return material;
}

void StyleMemory::analyze(std::function<void(std::string)> completion) {
  if (analyzing_) {
    if (completion) completion(L("正在分析，稍等一下"));
    return;
  }
  const Material source = material();
  if (source.lines.size() < kMinMaterialLines) {
    if (completion) completion(L("素材还不够：在聊天软件里多发几条消息后再试"));
    return;
  }
  analyzing_ = true;
  std::string user;
  for (size_t i = 0; i < source.lines.size(); ++i) {
    if (i > 0) user += "\n";
    user += "- " + withSpacesForLineBreaks(source.lines[i]);
  }
  MacAI::ChatRequest request;
  request.system = std::string(kAnalysisPrompt);
  request.user = text::characterSuffix(user, kMaxUserTextCharacters);
  request.kind = "style";
  const std::weak_ptr<StyleMemory*> self = self_;
  AICompletion done = [self, source, completion = std::move(completion)](AIResult result) {
    const auto alive = self.lock();
    if (!alive) return;
    StyleMemory& memory = **alive;
    memory.analyzing_ = false;
    if (!result) {
      if (completion) completion(L("分析失败：%@", result.error().message()));
      return;
    }
    // An analysis nobody asked for must not write over what the user wrote into the file while
    // it ran; the edit also stops further automatic analyses.
    if (!completion && memory.userEdited()) return;
    memory.write(source, *result);
    auto& settings = *memory.environment_.settings;
    // Failed writes are logged by the store.
    (void)settings.setDouble(kGeneratedAtKey, memory.environment_.clock->now());
    (void)settings.setInteger(kNewMessagesKey, 0);
    memory.loadedAt_.reset();
    memory.reloadIfChanged();
    if (completion) completion(L("已更新你的说话风格"));
  };
  if (environment_.chat) {
    environment_.chat(std::move(request), std::move(done));
  } else {
    MacAI::shared().chat(std::move(request), std::move(done));
  }
}

void StyleMemory::write(const Material& material, std::string_view answer) {
  if (url_.empty()) return;
  std::string source = std::to_string(material.messages) + " 条你发过的消息";
  if (material.extra > 0) {
    source += " + " + std::to_string(material.extra) + " 条输入法里上屏过的内容（初版）";
  }
  std::string bytes = "# 我的说话风格 · Zefra 根据 " + source + " 总结（" +
                      UserFiles::localMinute(environment_.clock->now()) + "）\n";
  bytes +=
      "# "
      "「帮我回复」会按这里的风格写，并参考你发过的原话。可以直接修改：改过之后不会再被自动覆盖，"
      "\n";
  bytes += "# 输入法菜单里「重新分析我的说话风格」会重新生成。以 # 开头的行是说明，不会发给 AI。\n";
  bytes += text::trimWhitespaceAndNewlines(answer);
  bytes += "\n";
  // A failed write leaves the old file; the reload that follows reads whichever is there.
  (void)platform::AtomicFile::writeAtomically(url_, bytes);
}

void StyleMemory::clear() {
  if (!url_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(url_, ignored);
  }
  (void)environment_.settings->setInteger(kNewMessagesKey, 0);
  loadedAt_.reset();
  ReplyPrompt::state().speakerStyle.reset();
  ReplyPrompt::state().speakerSamples.clear();
}

}  // namespace torvik
