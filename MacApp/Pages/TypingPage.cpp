#include "MacApp/Pages/TypingPage.h"

#include <set>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include <QAbstractButton>

#include "MacApp/Import/ForeignImportSection.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Views/Page.h"

namespace torvik {

using PageControls::Choice;

namespace {

std::string nameOf(LangCode code) { return code.displayName(); }

}  // namespace

TypingPage::TypingPage(Prefs& prefs, QWidget* parent)
    : SettingsPage(prefs, pageTitle(Page::typing), parent) {
  const auto gloss = [this] { return nameOf(pair().glossLang()); };
  const auto learning = [this] { return nameOf(pair().learning); };

  auto* languages = addSection(L("语言学习"));
  std::vector<Choice<LangCode>> offered;
  for (const LangCode code : kOffered) offered.push_back({code, nameOf(code)});
  PageControls::addMenu<LangCode>(*this, languages, L("我的母语"), offered,
                                  prefs.nativeBinding());
  PageControls::addMenu<LangCode>(*this, languages, L("我在学"), offered,
                                  prefs.learningBinding());
  PageControls::addToggle(*this, languages, [gloss] { return L("候选词显示%@", gloss()); },
                          prefs.binding("learningMode"));
  auto* below = PageControls::addToggle(
      *this, languages,
      [gloss] {
        const std::string name = gloss();
        return L("%@显示在中文下方（%@大字，看%@选中文）", name, name, name);
      },
      prefs.binding("glossBelow"));
  PageControls::enableWhile(*this, below,
                            [&prefs] { return prefs.binding("learningMode").get(); });
  PageControls::addMenu<int64_t>(*this, languages, [gloss] { return L("%@字号", gloss()); },
                                 {{0, L("小")}, {1, L("中")}, {2, L("大")}},
                                 prefs.intBinding("englishFontLevel"));
  addToggle(languages, L("上屏后整句翻译（⌃⇧T）"), prefs.binding("sentenceTranslation"));
  std::vector<Choice<int64_t>> lengths;
  for (const int64_t n : kMaxChars) lengths.push_back({n, n ? L("%lld 个字", n) : L("不限长度")});
  auto* length = PageControls::addMenu<int64_t>(*this, languages, L("整句翻译只翻多长以内的句子"),
                                                lengths,
                                                prefs.intBinding("sentenceTranslationMaxChars"));
  PageControls::enableWhile(*this, length,
                            [&prefs] { return prefs.binding("sentenceTranslation").get(); });
  PageControls::addToggle(*this, languages, [learning] { return L("词上屏时朗读%@", learning()); },
                          prefs.binding("speakWordOnCommit"));
  PageControls::addToggle(*this, languages, [learning] { return L("翻译后自动朗读%@", learning()); },
                          prefs.binding("autoSpeak"));
  PageControls::addFooterLines(
      *this,
      {[this] { return offlineNote(pair()); },
       [gloss] {
         const std::string name = gloss();
         return L("中文大字，%@小字在上方辅助；上屏后会弹出整句翻译，不需要可以关掉上面的「上屏后整句翻译」，按 ⌃⇧T 或在输入法菜单里也能随时关。想看大字，可以打开「%@显示在中文下方」。",
                  name, name);
       },
       [] {
         return L("句子太长，自动翻出来一大段也看不过来：超过上面选的长度就不自动翻译（一个汉字、一个英文单词各算一个字）。单按 ⌘ 翻译、选中翻译不受影响。");
       }});

  auto* calculation = addSection(
      L("计算"), L("打 3+3 再按 =，直接打出 3+3=6。支持加减乘除、括号和小数（× ÷ 也认）；不是算式时照常只打「=」。"));
  addToggle(calculation, L("打算式按 = 出结果"), prefs.binding("calcOnEquals"));

  auto* wubi = addSection(
      L("五笔"), L("五笔86：第五码自动顶上前一个字词，z 开头临时打拼音（候选旁显示五笔编码）。"));
  addToggle(wubi, L("五笔86"), prefs.binding("wubi"));

  auto* candidates = addSection(L("候选"));
  PageControls::addSegmented(*this, candidates, L("每页候选数"), {{5, "5"}, {7, "7"}, {9, "9"}},
                             prefs.intBinding("pageSize"));
  addToggle(candidates, L("繁体输出"), prefs.binding("traditional"));

  auto* fuzzy = addSection(
      L("模糊音"), L("口音分不清的音可以都打出来，比如开了 z = zh，打 zi 也能出「知」。"));
  for (const FuzzyPair& row : kFuzzy) {
    addToggle(fuzzy, row.label, prefs.fuzzyBinding(row.bit));
  }

  ForeignImportSection::addTo(*this);
}

LearningPair TypingPage::pair() const {
  return {.native = prefs().nativeBinding().get(), .learning = prefs().learningBinding().get()};
}

std::string TypingPage::offlineNote(const LearningPair& pair) {
  if (pair.hasOfflinePack({})) return {};
  return L("这组语言暂无离线释义包，部分功能需联网");
}

}  // namespace torvik
