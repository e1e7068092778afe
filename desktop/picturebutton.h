// picturebutton.h - PictureButton: a button that shows a picture and draws
// its own three-dimensional frame, with hot tracking, a latching mode, a
// rocker look and an optional drop-down menu.
#pragma once

#include <QColor>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <array>
#include <optional>

#include "framedbutton.h"

class PictureButton : public FramedButton {
  Q_OBJECT
  Q_PROPERTY(QMenu* DropDownMenu READ DropDownMenu WRITE setDropDownMenu)
  Q_PROPERTY(QPixmap Bitmap READ Bitmap WRITE setBitmap)
  Q_PROPERTY(bool Latch READ Latch WRITE setLatch)
  Q_PROPERTY(bool Highlight READ Highlight WRITE setHighlight)
  Q_PROPERTY(bool Down READ Down WRITE setDown)
  Q_PROPERTY(bool Border READ Border WRITE setBorder)
  Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)
  Q_PROPERTY(bool RockerLR READ RockerLR WRITE setRockerLR)
  Q_PROPERTY(bool ClickLeft READ ClickLeft)
  Q_PROPERTY(QColor ColorDark READ ColorDark WRITE setColorDark)
  Q_PROPERTY(QColor ColorLight READ ColorLight WRITE setColorLight)
  Q_PROPERTY(QColor Color READ Color WRITE setColor)

 public:
  // The Boolean properties, named by index for their shared setter.
  enum class Flag { Latch, Highlight, Down, Border, Stretch, RockerLR };

  explicit PictureButton(QWidget* parent = nullptr);

  QMenu* DropDownMenu() const { return dropDownMenu_; }
  void setDropDownMenu(QMenu* menu) { dropDownMenu_ = menu; }
  QPixmap Bitmap() const { return bitmap_; }
  void setBitmap(const QPixmap& bitmap);

  bool Latch() const { return latch_; }
  void setLatch(bool on) { SetIndexedFlag(Flag::Latch, on); }
  bool Highlight() const { return flag(Flag::Highlight); }
  void setHighlight(bool on) { SetIndexedFlag(Flag::Highlight, on); }
  bool Down() const { return down_; }
  void setDown(bool on) { SetIndexedFlag(Flag::Down, on); }
  bool Border() const { return flag(Flag::Border); }
  void setBorder(bool on) { SetIndexedFlag(Flag::Border, on); }
  bool Stretch() const { return flag(Flag::Stretch); }
  void setStretch(bool on) { SetIndexedFlag(Flag::Stretch, on); }
  bool RockerLR() const { return flag(Flag::RockerLR); }
  void setRockerLR(bool on) { SetIndexedFlag(Flag::RockerLR, on); }
  // Set while a pressed rocker is painted: the press was in the left half.
  bool ClickLeft() const { return clickLeft_; }

  // Unset colours follow the palette: the 3-D dark shadow, the 3-D light
  // colour and the parent's background.
  QColor ColorDark() const;
  void setColorDark(const QColor& c);
  QColor ColorLight() const;
  void setColorLight(const QColor& c);

  void SetIndexedFlag(Flag index, bool on);
  // Paints at once rather than when the event loop comes round.
  void Redraw();

 signals:
  void mouseMove(QPoint pos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // The drop-down menu, when there is one.
  void pressed() override;
  void released(QPoint pos) override;

 private:
  // Latch and Down are the shared button's; their places here stay unused.
  bool flag(Flag f) const { return flags_[static_cast<int>(f)]; }
  void releaseCapture();

  QMenu* dropDownMenu_ = nullptr;
  QPixmap bitmap_;
  std::array<bool, 6> flags_{false, true, false, true, true, false};
  bool clickLeft_ = false;
  std::optional<QColor> colorDark_, colorLight_;
  QPoint downAt_;
  bool captured_ = false;
  bool hot_ = false;
};
