// controls_test.cpp - PictureButton and LaunchButton: defaults, the frame as
// painted, picture and label geometry, the mouse rules and launching.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "launchbutton.h"
#include "modal.h"
#include "picturebutton.h"
#include "support/frame_model.h"
#include "support/test_support.h"

namespace {

// Three colours that differ clearly, so one painted pixel is enough to tell the lit edge, the
// shadowed edge and the face apart. The tests give them to the buttons and read them back through
// colourOf.
const QColor kLight(250, 40, 40);
const QColor kDark(30, 30, 200);
const QColor kFace(40, 180, 60);

// Turns a letter from the test tables into its colour. Any letter other than L or D gives the face
// colour, so the C in strings such as "CC" means that no edge was drawn there.
QColor colourOf(char letter) {
  return letter == 'L' ? kLight : letter == 'D' ? kDark : kFace;
}

// Everything on the frame, compared pixel by pixel; the first difference.
QString frameDifference(const QImage& image, const QString& letters) {
  // The model pairs positions with letters for an image of this size, and only those positions are
  // compared. The loop stops at the first mismatch and words it as a message. An empty result
  // means the frame matches, so callers compare with an empty QString and a failing test prints
  // the pixel and both colours.
  for (const auto& [at, letter] :
       vt::frameModel(image.width(), image.height(), letters.toStdString())) {
    const QColor got = image.pixelColor(at.first, at.second);
    if (got != colourOf(letter))
      return QStringLiteral("pixel (%1, %2): %3 instead of %4")
          .arg(at.first)
          .arg(at.second)
          .arg(got.name(), colourOf(letter).name());
  }
  return {};
}

QPixmap solid(int w, int h, const QColor& c) {
  QPixmap p(w, h);
  p.fill(c);
  return p;
}

// Records what the desktop was asked to open, and from which folder.
class Opener : public QObject {
  Q_OBJECT
 public:
  // Filled by open() in step with folders: entry n of one belongs to entry n of the other.
  QList<QUrl> urls;
  QStringList folders;
 public slots:
  // The handler is registered by the name "open", so renaming this slot would break the launch
  // test without a compile error. The current folder has to be noted during the call, because the
  // test also requires it to be back at its old value afterwards.
  void open(const QUrl& url) {
    urls << url;
    folders << QDir::currentPath();
  }
};

}  // namespace

// Qt Test runs the private slots as tests, in the order declared. A slot ending in _data is not a
// test itself: it fills the table for the slot whose name it extends, which then runs once per row
// and reads its columns with QFETCH by name and type. Each run builds its own widgets, so no state
// passes from row to row.
class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void pictureButtonDefaults();
  void pictureButtonFrame_data();
  void pictureButtonFrame();
  void pictureButtonPicture_data();
  void pictureButtonPicture();
  void pictureButtonMouse_data();
  void pictureButtonMouse();
  void pictureButtonReleaseOutside();
  void pictureButtonHotTracking();
  void pictureButtonDropDown();

  void exeButtonDefaults();
  void exeButtonLayout_data();
  void exeButtonLayout();
  void exeButtonCaption_data();
  void exeButtonCaption();
  void exeButtonFrame_data();
  void exeButtonFrame();
  void exeButtonMouse_data();
  void exeButtonMouse();
  void exeButtonFileName();
  void exeButtonLaunch_data();
  void exeButtonLaunch();
};

// The two edge colours are expected to come from the button's palette, not from fixed values, so
// the test holds under any desktop theme.
void ControlsTest::pictureButtonDefaults() {
  PictureButton b;
  QCOMPARE(b.DropDownMenu(), nullptr);
  QVERIFY(b.Bitmap().isNull());
  QCOMPARE(b.Latch(), false);
  QCOMPARE(b.Highlight(), true);
  QCOMPARE(b.Down(), false);
  QCOMPARE(b.Border(), true);
  QCOMPARE(b.Stretch(), true);
  QCOMPARE(b.RockerLR(), false);
  QCOMPARE(b.ClickLeft(), false);
  QCOMPARE(b.ColorDark(), b.palette().color(QPalette::Shadow));
  QCOMPARE(b.ColorLight(), b.palette().color(QPalette::Midlight));
}

void ControlsTest::pictureButtonFrame_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<bool>("border");
  QTest::addColumn<bool>("rocker");
  QTest::addColumn<int>("pressX");  // -1: Down set, not pressed; -2: neither
  // Eight letters for the frame model. Sunken is raised with every L and D exchanged, and the two
  // rocker halves are each other's exchange in the same way: DDDLDDDL against LLLDLLLD.
  QTest::addColumn<QString>("segments");
  QTest::addColumn<bool>("clickLeft");
  QTest::newRow("raised") << QSize(49, 41) << true << false << -2 << "LLLLDDDD" << false;
  QTest::newRow("sunken") << QSize(49, 41) << true << false << -1 << "DDDDLLLL" << false;
  QTest::newRow("pressed") << QSize(30, 20) << true << false << 3 << "DDDDLLLL" << false;
  QTest::newRow("rocker, left half") << QSize(49, 41) << true << true << 5 << "DDDLDDDL" << true;
  QTest::newRow("rocker, right half") << QSize(49, 41) << true << true << 40 << "LLLDLLLD" << false;
  // On a button 50 wide the halves meet at x = 25. A press at 25 counts as right and the next
  // row's press at 24 as left, which pins the boundary to one pixel.
  QTest::newRow("rocker, the middle is right")
      << QSize(50, 21) << true << true << 25 << "LLLDLLLD" << false;
  QTest::newRow("rocker, just left of the middle")
      << QSize(50, 21) << true << true << 24 << "DDDLDDDL" << true;
  QTest::newRow("rocker not pressed") << QSize(49, 41) << true << true << -2 << "LLLLDDDD" << false;
  QTest::newRow("no border") << QSize(49, 41) << false << false << -2 << "CCCCCCCC" << false;
  // Turning the border off hides only the raised frame; a button that is down still shows the
  // sunken one.
  QTest::newRow("no border, sunken")
      << QSize(49, 41) << false << false << -1 << "DDDDLLLL" << false;
  QTest::newRow("odd small size") << QSize(7, 5) << true << false << -2 << "LLLLDDDD" << false;
}

void ControlsTest::pictureButtonFrame() {
  QFETCH(QSize, size);
  QFETCH(bool, border);
  QFETCH(bool, rocker);
  QFETCH(int, pressX);
  QFETCH(QString, segments);
  QFETCH(bool, clickLeft);
  QWidget parent;
  parent.resize(200, 200);
  // The child is declared after its parent, so it is destroyed first and takes itself off the
  // parent's list. In the other order the parent would try to delete an object that lives on the
  // stack.
  PictureButton b(&parent);
  b.setGeometry(QRect(QPoint(20, 20), size));
  b.setColorLight(kLight);
  b.setColorDark(kDark);
  b.setColor(kFace);
  b.setBorder(border);
  b.setRockerLR(rocker);
  b.setHighlight(false);
  parent.show();
  QVERIFY(QTest::qWaitForWindowExposed(&parent));
  if (pressX == -1) b.setDown(true);
  // The press is held while the image is taken, since both the sunken frame and ClickLeft are
  // checked in the pressed state. The release comes after the checks.
  if (pressX >= 0) QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(pressX, size.height() / 2));

  const QImage image = b.grab().toImage();
  QCOMPARE(frameDifference(image, segments), QString());
  // No picture is set, so the centre must show the plain face.
  QCOMPARE(image.pixelColor(size.width() / 2, size.height() / 2), kFace);
  QCOMPARE(b.ClickLeft(), clickLeft);
  if (pressX >= 0) QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(pressX, size.height() / 2));
}

void ControlsTest::pictureButtonPicture_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<bool>("stretch");
  QTest::addColumn<QRect>("expected");
  // Stretched into the square (2, 2)-(H-4, H-4), whatever the width.
  QTest::newRow("stretched") << QSize(60, 30) << QSize(10, 10) << true << QRect(2, 2, 24, 24);
  // The square's side is the height less 6, here 50 - 6 = 44. A picture of 4 by 20 is therefore
  // widened to 44 by 44, and its proportions are not kept.
  QTest::newRow("stretched, narrow picture")
      << QSize(40, 50) << QSize(4, 20) << true << QRect(2, 2, 44, 44);
  QTest::newRow("centred") << QSize(60, 30) << QSize(10, 6) << false << QRect(25, 12, 10, 6);
  // Odd room is rounded down: (49 - 40) / 2 and (41 - 32) / 2 both give 4, leaving the spare pixel
  // on the right and at the bottom.
  QTest::newRow("centred, odd room")
      << QSize(49, 41) << QSize(40, 32) << false << QRect(4, 4, 40, 32);
}

void ControlsTest::pictureButtonPicture() {
  QFETCH(QSize, size);
  QFETCH(QSize, picture);
  QFETCH(bool, stretch);
  QFETCH(QRect, expected);
  // Matches none of the face or edge colours, so picture pixels cannot be taken for anything else.
  const QColor ink(255, 0, 255);
  PictureButton b;
  b.resize(size);
  b.setColor(kFace);
  b.setBorder(false);
  b.setStretch(stretch);
  b.setBitmap(solid(picture.width(), picture.height(), ink));
  const QImage image = b.grab().toImage();
  // The outermost ring of pixels is left out; every pixel inside it must be picture within the
  // expected rectangle and face elsewhere. This catches a picture drawn too large as well as one
  // drawn in the wrong place.
  for (int y = 1; y < size.height() - 1; ++y) {
    for (int x = 1; x < size.width() - 1; ++x) {
      const QColor want = expected.contains(x, y) ? ink : kFace;
      if (image.pixelColor(x, y) != want)
        QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
    }
  }
}

void ControlsTest::pictureButtonMouse_data() {
  QTest::addColumn<bool>("latch");
  QTest::addColumn<QString>("clicks");  // l: left click, r: right click, p: left press only
  // One digit for each letter in clicks, 1 for down. The test indexes both strings with the same
  // counter, so they must be equally long.
  QTest::addColumn<QString>("downAfterEach");
  QTest::addColumn<int>("clickedCount");
  QTest::newRow("plain click") << false << "l"
                               << "0" << 1;
  QTest::newRow("held") << false << "p"
                        << "1" << 0;
  // From up, three clicks give down, up, down. The clicked signal is expected on each of them,
  // also on the one that lets the button up again.
  QTest::newRow("latch toggles") << true << "lll"
                                 << "101" << 3;
  QTest::newRow("right button ignored") << false << "r"
                                        << "0" << 0;
  // The left click latches the button; the two right clicks neither release it nor add to the
  // clicked count.
  QTest::newRow("right button leaves a latch") << true << "lrr"
                                               << "111" << 1;
}

void ControlsTest::pictureButtonMouse() {
  QFETCH(bool, latch);
  QFETCH(QString, clicks);
  QFETCH(QString, downAfterEach);
  QFETCH(int, clickedCount);
  PictureButton b;
  b.resize(49, 41);
  b.setLatch(latch);
  b.show();
  QVERIFY(QTest::qWaitForWindowExposed(&b));
  // The spy counts only from its creation on, so it must exist before the first click.
  QSignalSpy clicked(&b, &PictureButton::clicked);
  const QPoint inside(10, 10);
  for (int i = 0; i < clicks.size(); ++i) {
    if (clicks[i] == 'l') QTest::mouseClick(&b, Qt::LeftButton, {}, inside);
    if (clicks[i] == 'r') QTest::mouseClick(&b, Qt::RightButton, {}, inside);
    if (clicks[i] == 'p') QTest::mousePress(&b, Qt::LeftButton, {}, inside);
    QCOMPARE(b.Down(), downAfterEach[i] == '1');
  }
  QCOMPARE(clicked.count(), clickedCount);
  // Ends a press that the row left open, so the button is not destroyed in the middle of a click.
  if (clicks.endsWith('p')) QTest::mouseRelease(&b, Qt::LeftButton, {}, inside);
}

void ControlsTest::pictureButtonReleaseOutside() {
  QWidget parent;
  parent.resize(200, 200);
  PictureButton b(&parent);
  b.setGeometry(20, 20, 49, 41);
  parent.show();
  QVERIFY(QTest::qWaitForWindowExposed(&parent));
  QSignalSpy clicked(&b, &PictureButton::clicked);
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
  QVERIFY(b.Down());
  // The point is in the button's own coordinates, well outside its 49 by 41. Letting go there must
  // raise the button and free the mouse without counting as a click.
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(100, 100));
  QVERIFY(!b.Down());
  QCOMPARE(clicked.count(), 0);
  QVERIFY(QWidget::mouseGrabber() != &b);
}

void ControlsTest::pictureButtonHotTracking() {
  QWidget parent;
  parent.resize(200, 200);
  PictureButton b(&parent);
  b.setGeometry(20, 20, 49, 41);
  b.setBorder(false);
  parent.show();
  QVERIFY(QTest::qWaitForWindowExposed(&parent));
  QSignalSpy moves(&b, &PictureButton::mouseMove);

  // Entering captures the mouse, so that leaving is seen too.
  QTest::mouseMove(&b, QPoint(10, 10));
  QCOMPARE(QWidget::mouseGrabber(), &b);
  QCOMPARE(moves.count(), 1);
  QTest::mouseMove(&b, QPoint(49, 41));  // the far edge still counts as inside
  QCOMPARE(QWidget::mouseGrabber(), &b);
  // One pixel past the far edge in x while y is still in range, so x alone must end the capture.
  // The three moves together give just two mouseMove signals.
  QTest::mouseMove(&b, QPoint(50, 20));
  QVERIFY(QWidget::mouseGrabber() != &b);
  QCOMPARE(moves.count(), 2);

  // Without Highlight nothing is captured.
  b.setHighlight(false);
  // Moves back to the point that captured the mouse before, so only the changed Highlight setting
  // can make the difference.
  QTest::mouseMove(&b, QPoint(10, 10));
  QVERIFY(QWidget::mouseGrabber() != &b);
}

void ControlsTest::pictureButtonDropDown() {
  QWidget parent;
  parent.resize(200, 200);
  PictureButton b(&parent);
  b.setGeometry(20, 20, 49, 41);
  QMenu menu;
  menu.addAction(QStringLiteral("One"));
  b.setDropDownMenu(&menu);
  parent.show();
  QVERIFY(QTest::qWaitForWindowExposed(&parent));

  // Starts as false, so the test also fails if the menu never opens.
  bool downWhileOpen = false;
  QPoint openedAt;
  // Has to be set up before the press, because the checks right after the press expect the menu to
  // have opened and closed already. The callback writes to the local variables by reference and
  // closes the menu once it has noted what it needs.
  vt::onNextPopup([&](QWidget* popup) {
    downWhileOpen = b.Down();
    openedAt = popup->pos();
    popup->close();
  });
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
  QVERIFY(downWhileOpen);
  // The button is 41 high, so (0, 41) is the point directly below its lower left corner, where the
  // menu must open.
  QCOMPARE(openedAt, b.mapToGlobal(QPoint(0, 41)));
  // Checked before the mouse button is released: the closing of the menu alone must bring the
  // button up and free the mouse.
  QVERIFY(!b.Down());
  QVERIFY(QWidget::mouseGrabber() != &b);
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(10, 10));
}

void ControlsTest::exeButtonDefaults() {
  LaunchButton b;
  QVERIFY(b.Icon().isNull());
  QCOMPARE(b.FileName(), QString());
  QCOMPARE(b.FilePath(), QString());
  QCOMPARE(b.FileExt(), QString());
  QCOMPARE(b.Caption(), QString());
  QCOMPARE(b.Latch(), false);
  QCOMPARE(b.Down(), false);
  QCOMPARE(b.Auto(), false);
  QCOMPARE(b.AutoRun(), false);
  QCOMPARE(b.ShowIcon(), true);
  QCOMPARE(b.ShowLabel(), true);
  QCOMPARE(b.LargeIcon(), true);
  QCOMPARE(b.Border(), true);
}

// The expected sizes follow from a margin of 4 on every side. The height is the icon size plus 8,
// so 40 or 24, even with no icon shown. A label adds 64 to the width: 32 + 64 + 8 = 104 with a
// large icon, 64 + 8 = 72 without one. With neither shown the button is as large as with the icon
// alone.
void ControlsTest::exeButtonLayout_data() {
  QTest::addColumn<bool>("autoSize");
  QTest::addColumn<bool>("large");
  QTest::addColumn<bool>("label");
  QTest::addColumn<bool>("icon");
  QTest::addColumn<QSize>("expected");
  QTest::newRow("large icon and label") << true << true << true << true << QSize(104, 40);
  QTest::newRow("small icon and label") << true << false << true << true << QSize(88, 24);
  QTest::newRow("label only, large") << true << true << true << false << QSize(72, 40);
  QTest::newRow("label only, small") << true << false << true << false << QSize(72, 24);
  QTest::newRow("icon only, large") << true << true << false << true << QSize(40, 40);
  QTest::newRow("icon only, small") << true << false << false << true << QSize(24, 24);
  QTest::newRow("neither") << true << true << false << false << QSize(40, 40);
  QTest::newRow("size kept without Auto") << false << false << true << true << QSize(100, 50);
}

void ControlsTest::exeButtonLayout() {
  QFETCH(bool, autoSize);
  QFETCH(bool, large);
  QFETCH(bool, label);
  QFETCH(bool, icon);
  QFETCH(QSize, expected);
  LaunchButton b;
  // A size that no Auto row expects, so a button that fails to resize itself is noticed, and the
  // last row can show that it was left alone.
  b.resize(100, 50);
  b.setLargeIcon(large);
  b.setShowLabel(label);
  b.setShowIcon(icon);
  // Switched on last, so that this call has to size the button from the settings already made.
  b.setAuto(autoSize);
  QCOMPARE(b.size(), expected);
  // The icon size follows LargeIcon even in the rows where no icon is shown.
  QCOMPARE(b.iconSize(), large ? 32 : 16);
}

void ControlsTest::exeButtonCaption_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("icon");
  QTest::addColumn<QString>("roomText");  // the room left for the label is this text's width
  QTest::addColumn<bool>("halfDotMore");  // and half the width of a dot more
  QTest::addColumn<QString>("shown");
  // Wide letters, so that one more letter never fits where a dot does not.
  QTest::newRow("fits") << "WMW" << true << "WMWMWMWMWM" << true << "WMW";
  QTest::newRow("fits exactly") << "WMWMWMWMWM" << true << "WMWMWMWMWM" << false << "WMWMWMWMWM";
  QTest::newRow("cut with dots") << "WMWMWMWMWMWMWMWM" << true << "WMWMWMWM.." << true
                                 << "WMWMWMWM..";
  QTest::newRow("cut without icon")
      << "WMWMWMWMWMWMWMWM" << false << "WMWMW.." << false << "WMWMW..";
  // Room for three letters and half a dot: the caption is cut to bare letters here, with no dots
  // added.
  QTest::newRow("too short for dots") << "WMWMWMWM" << true << "WMW" << true << "WMW";
  QTest::newRow("no room") << "WMWMWMWM" << true << "" << true << "";
}

void ControlsTest::exeButtonCaption() {
  QFETCH(QString, caption);
  QFETCH(bool, icon);
  QFETCH(QString, roomText);
  QFETCH(bool, halfDotMore);
  QFETCH(QString, shown);
  LaunchButton b;
  // Widths are measured in the button's own font, so the expectations do not depend on which font
  // the system supplies.
  const QFontMetrics metrics(b.font());
  // Half a dot is too little for another character, so the extra room must not change the text
  // shown. It checks that what is left over is not rounded up.
  const int room = metrics.horizontalAdvance(roomText) +
                   (halfDotMore ? metrics.horizontalAdvance(QLatin1Char('.')) / 2 : 0);
  b.setShowIcon(icon);
  b.setCaption(caption);
  // Turns the label's room back into a button width: 4 of margin on each side, plus 32 for a large
  // icon. The caption is set before the resize, so the shown text must fit the new width and not
  // the old one.
  b.resize(room + 8 + (icon ? 32 : 0), 40);

  QCOMPARE(b.shownCaption(), shown);
  // Centring uses the full caption, not the shortened one. With a room of 100 and a caption 60
  // wide, x is 20 and the label starts at 20 + 32 + 4 = 56 beside an icon. A caption wider than
  // the room would give a negative x, so it is held at 0 and the text starts at the left.
  const int x = std::max(0, (room - metrics.horizontalAdvance(caption)) / 2);
  QCOMPARE(b.labelPosition(), QPoint(x + (icon ? 32 : 0) + 4, (40 - metrics.height()) / 2));
}

void ControlsTest::exeButtonFrame_data() {
  QTest::addColumn<bool>("border");
  QTest::addColumn<bool>("down");
  QTest::addColumn<QString>("edges");  // top-left, bottom-right: L light, D dark, C none
  QTest::newRow("raised") << true << false << "LD";
  QTest::newRow("sunken") << true << true << "DL";
  QTest::newRow("no border") << false << false << "CC";
  QTest::newRow("no border, sunken") << false << true << "DL";
}

void ControlsTest::exeButtonFrame() {
  QFETCH(bool, border);
  QFETCH(bool, down);
  QFETCH(QString, edges);
  LaunchButton b;
  QPalette pal = b.palette();
  // This button is given its edge colours through the palette, where PictureButton has setters for
  // them.
  pal.setColor(QPalette::Midlight, kLight);
  pal.setColor(QPalette::Shadow, kDark);
  b.setPalette(pal);
  b.setColor(kFace);
  // Without icon and label nothing covers the middle, so the last check can expect the plain face
  // there.
  b.setShowIcon(false);
  b.setShowLabel(false);
  b.resize(60, 30);
  b.setBorder(border);
  b.setDown(down);
  const QImage image = b.grab().toImage();
  const QColor first = colourOf(edges[0].toLatin1());
  const QColor second = colourOf(edges[1].toLatin1());
  struct Probe {
    QPoint at;
    bool topLeft;
  };
  // The probes settle who owns the shared corners of a 60 by 30 button. The lower left corner (0,
  // 29) belongs to the left edge, and the bottom edge starts at x = 1. The upper right corner (59,
  // 0) belongs to the right edge, and the top edge ends at x = 58.
  for (const Probe& p :
       {Probe{{0, 15}, true}, Probe{{30, 0}, true}, Probe{{0, 29}, true}, Probe{{0, 0}, true},
        Probe{{58, 0}, true}, Probe{{59, 0}, false}, Probe{{59, 15}, false}, Probe{{30, 29}, false},
        Probe{{59, 29}, false}, Probe{{1, 29}, false}}) {
    QCOMPARE(image.pixelColor(p.at), p.topLeft ? first : second);
  }
  QCOMPARE(image.pixelColor(30, 15), kFace);
}

void ControlsTest::exeButtonMouse_data() {
  QTest::addColumn<bool>("latch");
  // Uses the same letters as the picture button's table: l for a left click, r for a right click,
  // p for a left press that is held.
  QTest::addColumn<QString>("clicks");
  QTest::addColumn<QString>("downAfterEach");
  QTest::newRow("plain click") << false << "l"
                               << "0";
  QTest::newRow("held") << false << "p"
                        << "1";
  QTest::newRow("latch toggles") << true << "ll"
                                 << "10";
  QTest::newRow("right button ignored") << true << "lr"
                                        << "11";
}

void ControlsTest::exeButtonMouse() {
  QFETCH(bool, latch);
  QFETCH(QString, clicks);
  QFETCH(QString, downAfterEach);
  // AutoRun stays at its default of off and no file name is set, so the clicks test only the up
  // and down state.
  LaunchButton b;
  b.resize(104, 40);
  b.setLatch(latch);
  b.show();
  QVERIFY(QTest::qWaitForWindowExposed(&b));
  for (int i = 0; i < clicks.size(); ++i) {
    if (clicks[i] == 'l') QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(10, 10));
    if (clicks[i] == 'r') QTest::mouseClick(&b, Qt::RightButton, {}, QPoint(10, 10));
    if (clicks[i] == 'p') QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(b.Down(), downAfterEach[i] == '1');
  }
  if (clicks.endsWith('p')) QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(10, 10));
}

void ControlsTest::exeButtonFileName() {
  LaunchButton b;
  b.setAuto(true);
  // Only the last dot counts: the extension is ".GZ", dot included and in capitals, and the
  // caption keeps ".tar". The path keeps its closing slash.
  b.setFileName(QStringLiteral("/opt/sim/Scenery Tool.tar.gz"));
  QCOMPARE(b.FileExt(), QString(".GZ"));
  QCOMPARE(b.Caption(), QString("Scenery Tool.tar"));
  QCOMPARE(b.FilePath(), QString("/opt/sim/"));
  QCOMPARE(b.size(), QSize(104, 40));
  // A name with neither folder nor dot must clear the path and extension left by the name before
  // it.
  b.setFileName(QStringLiteral("readme"));
  QCOMPARE(b.FileExt(), QString());
  QCOMPARE(b.Caption(), QString("readme"));
  QCOMPARE(b.FilePath(), QString());
}

void ControlsTest::exeButtonLaunch_data() {
  QTest::addColumn<QString>("kind");  // file, link (a symbolic link named .LNK), plain .LNK
  QTest::addColumn<QPoint>("release");
  QTest::addColumn<bool>("autoRun");
  QTest::addColumn<bool>("opens");
  QTest::newRow("file") << "file" << QPoint(10, 10) << true << true;
  // The button is 104 wide, so x = 104 is the first column outside it. The next row shows that x =
  // 0 does not launch either, although that column belongs to the button.
  QTest::newRow("released outside") << "file" << QPoint(104, 10) << true << false;
  QTest::newRow("released on the edge") << "file" << QPoint(0, 10) << true << false;
  QTest::newRow("AutoRun off") << "file" << QPoint(10, 10) << false << false;
  QTest::newRow("shortcut followed") << "link" << QPoint(10, 10) << true << true;
  QTest::newRow("shortcut that is no link") << "plain" << QPoint(10, 10) << true << false;
}

void ControlsTest::exeButtonLaunch() {
  QFETCH(QString, kind);
  QFETCH(QPoint, release);
  QFETCH(bool, autoRun);
  QFETCH(bool, opens);
  vt::TempDir dir;
  // The target lies one folder below the link, so opening in the link's folder and opening in the
  // target's folder give different results.
  QDir(QString::fromStdString(dir.path())).mkdir("tools");
  const QString folder = QString::fromStdString(dir.path()) + "/tools/";
  const QString target = folder + "notes.txt";
  vt::writeText(target.toStdString(), "text\n");
  QString fileName = target;
  if (kind == "link") {
    fileName = QString::fromStdString(dir.path()) + "/Notes.LNK";
    QVERIFY(QFile::link(target, fileName));
  } else if (kind == "plain") {
    // Written in small letters, while the real link uses capitals, so the two rows together cover
    // both spellings of the extension.
    fileName = QString::fromStdString(dir.path()) + "/Notes.lnk";
    vt::writeText(fileName.toStdString(), "not a link\n");
  }

  Opener opener;
  // Sends file addresses to the recorder instead of the desktop, so no outside program starts. It
  // must be in place before the click and is removed again, because the registration holds for the
  // whole program.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
  const QString before = QDir::currentPath();
  {
    // The inner block destroys the button before the handler is removed and the results are
    // checked.
    LaunchButton b;
    b.resize(104, 40);
    b.setAutoRun(autoRun);
    b.setFileName(fileName);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
    // The press is always inside; only the place of the release differs between rows, and it
    // decides whether the file is opened.
    QTest::mouseRelease(&b, Qt::LeftButton, {}, release);
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

  // Holds for every row: the working folder must be as it was, whether or not something was
  // opened.
  QCOMPARE(QDir::currentPath(), before);
  if (!opens) {
    QVERIFY(opener.urls.isEmpty());
    return;
  }
  // Exactly one address, and for a link it is the target's and not the link's own. The folders are
  // compared in canonical form, since the temporary folder may itself be reached through a link.
  QCOMPARE(opener.urls, QList<QUrl>{QUrl::fromLocalFile(target)});
  // Opened in the folder of what it opens.
  QCOMPARE(QDir(opener.folders.front()).canonicalPath(), QDir(folder).canonicalPath());
}

// Supplies main() with the application object that widgets need before they are created. The moc
// file has to be included here because the classes with Q_OBJECT are defined in this source file
// and not in a header.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
