#include "MacIME/PreviewRender/MockChatWindows.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cstdlib>
#include <random>

namespace torvik {
namespace {

QColor grey(double g) { return QColor::fromRgbF(g, g, g, 1); }
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(r, g, b, 1); }

QFont font(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont f(QStringLiteral("Noto Sans CJK SC"));
  f.setPixelSize(pixels);
  f.setWeight(weight);
  return f;
}

double lineHeight(const QFont& f) { return std::ceil(QFontMetricsF(f).height()); }

// Greedy wrapping at any character, as a narrow text view wraps Chinese.
QStringList wrapped(const QString& text, const QFont& f, double maxWidth) {
  const QFontMetricsF metrics(f);
  QStringList lines;
  QString line;
  for (const QChar c : text) {
    if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > maxWidth) {
      lines.push_back(line);
      line.clear();
    }
    line += c;
  }
  if (!line.isEmpty() || lines.isEmpty()) lines.push_back(line);
  return lines;
}

double widest(const QStringList& lines, const QFont& f) {
  const QFontMetricsF metrics(f);
  double width = 0;
  for (const auto& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  return std::ceil(width);
}

// Draws one line with its top left at (x, y) and notes it.
void drawLine(QPainter& painter, const QString& text, const QFont& f, const QColor& colour,
              double x, double y, std::vector<DrawnText>* drawn) {
  if (text.isEmpty()) return;
  const QFontMetricsF metrics(f);
  painter.setFont(f);
  painter.setPen(colour);
  painter.drawText(QPointF(x, y + metrics.ascent()), text);
  if (drawn) {
    drawn->push_back(
        {text.toStdString(), QRectF(x, y, metrics.horizontalAdvance(text), metrics.height())});
  }
}

// The time above the messages, centred across the message area; gives its line's height.
double timestamp(QPainter& painter, const QString& when, const QColor& colour, double areaX,
                 double areaWidth, double y, std::vector<DrawnText>* drawn) {
  const QFont stamp = font(11);
  drawLine(painter, when, stamp, colour,
           areaX + (areaWidth - QFontMetricsF(stamp).horizontalAdvance(when)) / 2, y, drawn);
  return lineHeight(stamp);
}

void roundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect, radius, radius);
}

// Stand-ins for the system's symbol images: plain shapes about 20 × 18 points.
void symbol(QPainter& painter, int which, const QPointF& centre, const QColor& colour) {
  painter.setPen(QPen(colour, 1.6));
  painter.setBrush(Qt::NoBrush);
  const QRectF box(centre.x() - 10, centre.y() - 9, 20, 18);
  switch (which % 4) {
    case 0:
      painter.setBrush(colour);
      painter.drawRoundedRect(box.adjusted(0, 0, 0, -4), 5, 5);
      break;
    case 1:
      painter.drawEllipse(QRectF(box.left() + 2, box.top(), 8, 8));
      painter.drawEllipse(QRectF(box.left() + 10, box.top() + 2, 7, 7));
      painter.drawArc(QRectF(box.left(), box.top() + 9, 14, 12), 0, 180 * 16);
      break;
    case 2: {
      QPolygonF star;
      for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double r = (i % 2 == 0) ? 9 : 4;
        star << QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
      }
      painter.drawPolygon(star);
      break;
    }
    default:
      painter.drawRect(box.adjusted(1, 3, -1, -1));
      painter.drawLine(box.topLeft() + QPointF(1, 3), box.topLeft() + QPointF(8, 3));
      break;
  }
}

// One message bubble at `y` across the message area: the user's own at its right edge, the other
// side's at its left, each leaving at least 120 points free on its far side. Gives its height.
double bubble(QPainter& painter, const MockChatWindow::Message& message, const QColor& fill,
              const QColor& foreground, double areaX, double areaWidth, double y,
              std::vector<DrawnText>* drawn) {
  const QFont body = font(14);
  const double bodyLine = lineHeight(body);
  const QStringList lines =
      wrapped(QString::fromStdString(message.text), body, areaWidth - 120 - 8 - 20);
  const double bubbleWidth = widest(lines, body) + 20;
  const double bubbleHeight = bodyLine * lines.size() + 14;
  const double x = message.mine ? areaX + areaWidth - bubbleWidth : areaX;
  roundedRect(painter, QRectF(x, y, bubbleWidth, bubbleHeight), 6, fill);
  for (int i = 0; i < lines.size(); ++i) {
    drawLine(painter, lines[i], body, foreground, x + 10, y + 7 + bodyLine * i, drawn);
  }
  return bubbleHeight;
}

QImage canvas(int width, int height, const QColor& ground) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(ground);
  return image;
}

}  // namespace

MockChatWindow MockChatWindow::makeDefault() {
  MockChatWindow window;
  if (const char* style = std::getenv("MOCK_STYLE")) window.style = style;
  window.chats = {{"李雷", "那你周六来吗？顺便聊聊"},
                  {"妈妈", "记得按时吃饭"},
                  {"项目群", "王总：明早十点开会"},
                  {"韩梅梅", "[图片]"},
                  {"张伟", "周六打球吗"}};
  window.messages = {{false, "周六同学聚会定在老地方，晚上七点"},
                     {true, "好呀，我应该能到"},
                     {false, "小王说他可能带女朋友来"},
                     {false, "对了，上次你说想换工作，后来怎么样了？"},
                     {true, "还在看机会，面了两家，都还没消息"},
                     {false, "那你周六来吗？顺便聊聊"}};
  return window;
}

QImage MockChatWindow::render(std::vector<DrawnText>* drawn, QSize size) const {
  const int windowWidth = size.width();
  const int windowHeight = size.height();
  const bool dark = style == "dark";
  const bool single = style == "single";
  const QColor foreground = dark ? grey(0.9) : QColor(Qt::black);
  QColor secondary = foreground;
  secondary.setAlphaF(0.5);

  QImage image = canvas(windowWidth, windowHeight, dark ? grey(0.11) : grey(0.96));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const double railWidth = single ? 0 : 56;
  const double listWidth = single ? 0 : 220;
  const double dividerWidth = single ? 0 : 1;
  if (!single) {
    painter.fillRect(QRectF(0, 0, railWidth, windowHeight), dark ? grey(0.08) : grey(0.18));
    double y = 40;
    for (int i = 0; i < 4; ++i) {
      symbol(painter, i, QPointF(railWidth / 2, y + 9), grey(0.75));
      y += 18 + 22;
    }
    painter.fillRect(QRectF(railWidth, 0, listWidth, windowHeight), dark ? grey(0.15) : grey(0.93));
    const double x = railWidth + 14;
    const double width = listWidth - 28;
    y = 14;
    const QFont small = font(12);
    const double searchHeight = lineHeight(small) + 12;
    roundedRect(painter, QRectF(x, y, width, searchHeight), 4, dark ? grey(0.2) : grey(0.86));
    drawLine(painter, QStringLiteral("搜索"), small, secondary, x + 6, y + 6, drawn);
    y += searchHeight + 14;
    const QFont name = font(14, QFont::Medium);
    for (const auto& [chat, preview] : chats) {
      drawLine(painter, QString::fromStdString(chat), name, foreground, x, y, drawn);
      y += lineHeight(name) + 3;
      const QString cut = QFontMetricsF(small).elidedText(QString::fromStdString(preview),
                                                          Qt::ElideRight, width);
      drawLine(painter, cut, small, secondary, x, y, drawn);
      y += lineHeight(small) + 14;
    }
    painter.fillRect(QRectF(railWidth + listWidth, 0, dividerWidth, windowHeight),
                     dark ? grey(0.22) : grey(0.84));
  }

  const double paneX = railWidth + listWidth + dividerWidth;
  const double paneWidth = windowWidth - paneX;
  const QColor rule = dark ? grey(0.22) : grey(0.86);
  const QFont title = font(16, QFont::DemiBold);
  drawLine(painter, QStringLiteral("李雷"), title, foreground, paneX + 16, 16, drawn);
  double y = 16 + lineHeight(title) + 16;
  painter.fillRect(QRectF(paneX, y, paneWidth, 1), rule);
  y += 1 + 16;

  const double inputTop = windowHeight - 130;
  const double areaX = paneX + 16;
  const double areaWidth = paneWidth - 32;
  y += timestamp(painter, QStringLiteral("昨天 21:03"), secondary, areaX, areaWidth, y, drawn) + 12;

  const QFont body = font(14);
  for (const auto& message : messages) {
    const QColor fill = message.mine ? (dark ? rgb(0.2, 0.6, 0.3) : rgb(0.58, 0.92, 0.42))
                                     : (dark ? grey(0.2) : grey(1.0));
    y += bubble(painter, message, fill, foreground, areaX, areaWidth, y, drawn) + 12;
  }

  painter.fillRect(QRectF(paneX, inputTop - 1, paneWidth, 1), rule);
  double x = paneX + 14;
  for (int i = 0; i < 4; ++i) {
    symbol(painter, i + 1, QPointF(x + 10, inputTop + 14 + 9), grey(0.45));
    x += 20 + 16;
  }
  drawLine(painter, QStringLiteral("周六我再看看安排"), body, foreground, paneX + 14,
           inputTop + 14 + 18 + 10, drawn);
  return image;
}

TimingMockWindow TimingMockWindow::makeDefault() {
  TimingMockWindow window;
  window.chats = {{"李雷", "那你周六来吗？顺便聊聊"}, {"妈妈", "记得按时吃饭"},
                  {"项目群", "王总：明早十点开会"}};
  window.messages = MockChatWindow::makeDefault().messages;
  return window;
}

QImage TimingMockWindow::render(std::vector<DrawnText>* drawn) const {
  const QColor foreground(Qt::black);
  QColor secondary = foreground;
  secondary.setAlphaF(0.5);
  QImage image = canvas(kWidth, kHeight, grey(0.96));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  constexpr double railWidth = 56;
  constexpr double listWidth = 220;
  painter.fillRect(QRectF(0, 0, railWidth, kHeight), grey(0.18));
  painter.fillRect(QRectF(railWidth, 0, listWidth, kHeight), grey(0.93));
  const QFont name = font(14, QFont::Medium);
  const QFont small = font(12);
  double y = 14;
  for (const auto& [chat, preview] : chats) {
    drawLine(painter, QString::fromStdString(chat), name, foreground, railWidth + 14, y, drawn);
    y += lineHeight(name) + 3;
    for (const auto& line : wrapped(QString::fromStdString(preview), small, listWidth - 28)) {
      drawLine(painter, line, small, secondary, railWidth + 14, y, drawn);
      y += lineHeight(small);
    }
    y += 14;
  }
  painter.fillRect(QRectF(railWidth + listWidth, 0, 1, kHeight), grey(0.84));

  const double areaX = railWidth + listWidth + 1 + 16;
  const double areaWidth = kWidth - areaX - 16;
  const QFont title = font(16, QFont::DemiBold);
  drawLine(painter, QStringLiteral("李雷"), title, foreground, areaX, 16, drawn);
  y = 16 + lineHeight(title) + 12;
  const QFont body = font(14);
  for (const auto& message : messages) {
    const QColor fill = message.mine ? rgb(0.58, 0.92, 0.42) : grey(1.0);
    y += bubble(painter, message, fill, foreground, areaX, areaWidth, y, drawn) + 12;
  }
  // The draft sits in a 110-point frame at the bottom, the divider just above it.
  const double draftTop = kHeight - 16 - 110;
  painter.fillRect(QRectF(areaX, draftTop - 12 - 1, areaWidth, 1), grey(0.86));
  drawLine(painter, QStringLiteral("周六我再看看安排"), body, foreground, areaX, draftTop, drawn);
  return image;
}

const std::vector<RoleScenario>& RoleScenario::all() {
  static const std::vector<RoleScenario> scenarios = [] {
    using M = RoleScenario::Message;
    return std::vector<RoleScenario>{
        {"微信·最后是对方", "李雷", false, false, true, std::nullopt,
         {M{false, "李雷", "周六同学聚会定在老地方，晚上七点"}, M{true, "我", "好呀，我应该能到"},
          M{false, "李雷", "对了，上次你说想换工作，后来怎么样了？"},
          M{true, "我", "还在看机会，面了两家，都还没消息"},
          M{false, "李雷", "那你周六来吗？顺便聊聊"}}},
        {"微信·最后是我（短）", "妈妈", false, false, false, std::nullopt,
         {M{false, "妈妈", "这周末回家吃饭吗？你爸买了条鱼"}, M{true, "我", "回的"},
          M{false, "妈妈", "那几点到？我好提前做饭"}, M{true, "我", "好的"}}},
        {"微信·最后是我（长）", "王总", false, false, false, std::nullopt,
         {M{false, "王总", "方案今天能发我吗"}, M{true, "我", "可以的，我下午整理完就发您"},
          M{true, "我", "另外报价那部分我按上次说的打了九折，您看下合不合适，有问题我再改"}}},
        {"微信·最后是我·有记录", "小张", false, false, true, std::string("周六我再看看"),
         {M{false, "小张", "明天羽毛球还打吗"}, M{true, "我", "打啊，老时间？"},
          M{false, "小张", "老时间，我订了三号场"}, M{true, "我", "行，我带两桶球过去"}}},
        {"群聊·最后是我", "周末徒步群（6）", true, false, false, std::nullopt,
         {M{false, "阿杰", "周六几点集合？"}, M{false, "晓雯", "八点地铁口吧，早点不堵"},
          M{true, "我", "八点可以，我带点零食"}, M{false, "阿杰", "要不要带登山杖"},
          M{true, "我", "我有两根，谁要可以借"}}},
        {"全靠左·最后是我·有记录", "# 产品讨论", false, true, true, std::nullopt,
         {M{false, "李雷", "新版本的首页改版大家看过了吗"},
          M{true, "Rimo", "看了，整体挺好的，就是按钮有点小"},
          M{false, "韩梅梅", "按钮我这边可以调大"}, M{true, "Rimo", "好，那调完我再过一遍"}}},
        {"全靠左·最后是对方·无记录", "# 产品讨论", false, true, false, std::nullopt,
         {M{false, "李雷", "新版本的首页改版大家看过了吗"},
          M{true, "Rimo", "看了，整体挺好的，就是按钮有点小"},
          M{false, "韩梅梅", "按钮我这边可以调大，今天下班前给你"}}},
    };
  }();
  return scenarios;
}

QImage RoleMockWindow::render(std::vector<DrawnText>* drawn) const {
  const QColor foreground(Qt::black);
  QColor secondary = foreground;
  secondary.setAlphaF(0.5);
  const QColor ownAvatar = rgb(0.35, 0.55, 0.85);
  const QColor otherAvatar = rgb(0.85, 0.6, 0.4);

  QImage image = canvas(kWidth, kHeight, grey(0.96));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const QFont title = font(16, QFont::DemiBold);
  drawLine(painter, QString::fromStdString(scenario.title), title, foreground, 16, 16, drawn);
  double y = 16 + lineHeight(title) + 16;
  painter.fillRect(QRectF(0, y, kWidth, 1), grey(0.86));
  y += 1 + 16;

  const double inputTop = kHeight - 90;
  const double areaX = 16;
  const double areaWidth = kWidth - 32;
  y += timestamp(painter, QStringLiteral("10:21"), secondary, areaX, areaWidth, y, drawn) + 14;

  const QFont body = font(14);
  const QFont nameFont = font(12, QFont::DemiBold);
  const QFont label = font(11);
  const double bodyLine = lineHeight(body);
  std::random_device seed;
  std::uniform_int_distribution<int> digit(1, 9);
  constexpr double kAvatar = 34;
  for (const auto& message : scenario.messages) {
    const QString text = QString::fromStdString(message.text);
    double rowHeight = kAvatar;
    if (scenario.allLeft) {
      roundedRect(painter, QRectF(areaX, y, kAvatar, kAvatar), 4,
                  message.mine ? ownAvatar : otherAvatar);
      const double x = areaX + kAvatar + 10;
      const QString nameLine =
          QString::fromStdString(message.name) + QStringLiteral("  10:2") +
          QString::number(digit(seed));
      drawLine(painter, nameLine, nameFont, foreground, x, y, drawn);
      const double textTop = y + lineHeight(nameFont) + 3;
      const QStringList lines = wrapped(text, body, areaWidth - kAvatar - 10 - 10 - 60);
      for (int i = 0; i < lines.size(); ++i) {
        drawLine(painter, lines[i], body, foreground, x, textTop + bodyLine * i, drawn);
      }
      rowHeight = std::max(rowHeight, textTop - y + bodyLine * lines.size());
    } else {
      const double avatarX = message.mine ? areaX + areaWidth - kAvatar : areaX;
      roundedRect(painter, QRectF(avatarX, y, kAvatar, kAvatar), 4,
                  message.mine ? ownAvatar : otherAvatar);
      double blockTop = y;
      const bool named = scenario.group && !message.mine;
      const QStringList lines = wrapped(text, body, areaWidth - kAvatar - 10 - 10 - 150 - 20);
      const double bubbleWidth = widest(lines, body) + 20;
      const double bubbleHeight = bodyLine * lines.size() + 14;
      const double bubbleX =
          message.mine ? avatarX - 10 - bubbleWidth : areaX + kAvatar + 10;
      if (named) {
        drawLine(painter, QString::fromStdString(message.name), label, secondary, bubbleX,
                 blockTop, drawn);
        blockTop += lineHeight(label) + 3;
      }
      roundedRect(painter, QRectF(bubbleX, blockTop, bubbleWidth, bubbleHeight), 6,
                  message.mine ? rgb(0.58, 0.92, 0.42) : grey(1.0));
      for (int i = 0; i < lines.size(); ++i) {
        drawLine(painter, lines[i], body, foreground, bubbleX + 10,
                 blockTop + 7 + bodyLine * i, drawn);
      }
      rowHeight = std::max(rowHeight, blockTop - y + bubbleHeight);
    }
    y += rowHeight + 14;
  }

  painter.fillRect(QRectF(0, inputTop - 1, kWidth, 1), grey(0.86));
  if (scenario.draft) {
    drawLine(painter, QString::fromStdString(*scenario.draft), body, foreground, 14,
             inputTop + 14, drawn);
  }
  return image;
}

}  // namespace torvik
