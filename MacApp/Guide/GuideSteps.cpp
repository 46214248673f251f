#include "MacApp/Guide/GuideSteps.h"

#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

namespace torvik::GuideSteps {

std::string fcitx5Name() {
  const std::string language = L10n::resolved();
  if (language == "zh-Hans") return "Zefra翻译输入法";
  if (language == "zh-Hant") return "Zefra翻譯輸入法";
  return "Zefra";
}

std::vector<std::string> titles() {
  return {L("欢迎"),   L("启用输入法"), L("屏幕录制"), L("辅助功能"),
          L("试一试"), L("导入记忆"),   L("完成")};
}

bool setupComplete(const Progress& progress) {
  return progress.installed && progress.enabled && progress.fcitx5Running &&
         progress.screenCapture.value_or(false) && progress.accessibility.value_or(false);
}

bool pollsOnTick(bool stillImage, bool complete, int step) {
  if (stillImage) return false;
  return complete || step != kTrialStep;
}

bool canSwitch(bool installed, bool enabled, bool fcitx5Running) {
  return installed && enabled && fcitx5Running;
}

bool trialTypedChinese(std::string_view trial) {
  for (const auto& character : text::characters(trial)) {
    const auto scalars = text::scalars(character);
    if (!scalars.empty() && scalars.front() >= 0x4E00 && scalars.front() <= 0x9FFF) return true;
  }
  return false;
}

EnableStep enableStep(bool installed, bool enabled, bool selected) {
  using Action = CheckRow::Action;
  EnableStep step;
  CheckRow first{.ok = installed && enabled, .title = L("启用输入法")};
  if (installed && enabled) {
    first.detail = L("把 Zefra 加进 fcitx5 的输入法列表，托盘的输入法菜单里就能选到它。");
  } else if (installed) {
    first.detail =
        L("要在 fcitx5 的配置工具里自己点一下添加。照下面三步做，加好后这里会自动打勾。");
    first.action = Action::openSettings;
  } else {
    first.detail = L("还没找到输入法。先把它装到 fcitx5 能找到的位置，再回来。");
  }
  step.rows.push_back(std::move(first));
  step.addSourcePictures = installed && !enabled;
  if (enabled) {
    step.rows.push_back(
        {.ok = selected,
         .title = L("切换到 Zefra"),
         .detail = L("在托盘的输入法菜单里选择「Zefra翻译输入法」，或按 Ctrl+空格 切换。"),
         .action = selected ? Action::none : Action::selectIME});
  }
  return step;
}

}  // namespace torvik::GuideSteps
