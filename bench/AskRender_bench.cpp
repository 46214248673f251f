// Rendering an answer of about 100 KB, as the Ask window does on every streamed update: the
// whole pipeline, the pattern stages alone, the tree pass alone, and the split into Markdown and
// page parts. The answer mixes the dialect's blocks (headings, Chinese and English paragraphs
// with emphasis, code spans and links, nested lists, a table, a quote, fenced code).
//
//   build/bench/torvik_bench_askrender

#include <benchmark/benchmark.h>

#include <string>

#include "MacApp/MarkdownHTML/AnswerPart.h"
#include "MacApp/MarkdownHTML/HTMLAllowList.h"
#include "MacApp/MarkdownHTML/MarkdownHTML.h"

namespace {

using namespace torvik;

const std::string& answer() {
  static const std::string text = [] {
    const std::string section =
        "## 第一步：准备环境\n"
        "先安装**依赖**，再用 `cmake` 配置。详见 https://example.com/guide 或 "
        "[文档](https://example.com/docs \"说明\")。*注意*：不要用 __root__ 运行。\n"
        "Install the ~~old~~ new package first; snake_case_names stay as they are.\n\n"
        "- 下载源码\n  - 校验签名\n  - 解压\n- [x] 配置\n- [ ] 编译\n\n"
        "1. 打开终端\n2. 运行命令\n\n"
        "| 选项 | 说明 | 默认 |\n|:--|:--:|--:|\n| -j | 并行数 | 1 |\n| -v | 详细输出 | 关 |\n\n"
        "> 提示：第一次编译较慢。\n\n"
        "```bash\ncmake -S . -B build && cmake --build build -j4\nif [ $? -ne 0 ]; then echo "
        "\"<失败>\"; fi\n```\n\n";
    std::string out;
    while (out.size() < 100 * 1024) out += section;
    return out;
  }();
  return text;
}

void BM_Render(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MarkdownHTML::render(answer()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

void BM_RenderPatternsOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MarkdownHTML::renderWithoutAllowList(answer()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_RenderPatternsOnly)->Unit(benchmark::kMillisecond);

void BM_AllowListOnly(benchmark::State& state) {
  const std::string html = MarkdownHTML::renderWithoutAllowList(answer());
  for (auto _ : state) benchmark::DoNotOptimize(HTMLAllowList::clean(html));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_AllowListOnly)->Unit(benchmark::kMillisecond);

void BM_Split(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AnswerPart::split(answer(), false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
