// launchbutton.h - LaunchButton: a button that shows a file's icon and a
// one-line label, sizes itself to them, and can open the file.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <array>

#include "framedbutton.h"

class LaunchButton : public FramedButton {
  Q_OBJECT
  Q_PROPERTY(QIcon Icon READ Icon WRITE setIcon)
  Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
  Q_PROPERTY(QString FilePath READ FilePath)
  Q_PROPERTY(QString FileExt READ FileExt WRITE setFileExt)
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(bool Latch READ Latch WRITE setLatch)
  Q_PROPERTY(bool Down READ Down WRITE setDown)
  Q_PROPERTY(bool Auto READ Auto WRITE setAuto)
  Q_PROPERTY(bool AutoRun READ AutoRun WRITE setAutoRun)
  Q_PROPERTY(bool ShowIcon READ ShowIcon WRITE setShowIcon)
  Q_PROPERTY(bool ShowLabel READ ShowLabel WRITE setShowLabel)
  Q_PROPERTY(bool LargeIcon READ LargeIcon WRITE setLargeIcon)
  Q_PROPERTY(bool Border READ Border WRITE setBorder)
  Q_PROPERTY(QColor Color READ Color WRITE setColor)

 public:
  // The Boolean properties besides Latch, named by index for their shared
  // setter.
  enum class Flag { Down, Auto, AutoRun, ShowIcon, ShowLabel, LargeIcon, Border };
  static constexpr QPoint kIconAt{4, 4};
  static constexpr int kLabelWidth = 64;

  explicit LaunchButton(QWidget* parent = nullptr);

  QIcon Icon() const { return icon_; }
  void setIcon(const QIcon& icon);
  QString FileName() const { return fileName_; }
  void setFileName(const QString& fileName);
  QString FilePath() const { return filePath_; }
  QString FileExt() const { return fileExt_; }
  void setFileExt(const QString& ext) { fileExt_ = ext; }
  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);

  bool Latch() const { return latch_; }
  void setLatch(bool on);
  bool Down() const { return down_; }
  void setDown(bool on) { SetIndexedFlag(Flag::Down, on); }
  bool Auto() const { return flag(Flag::Auto); }
  void setAuto(bool on) { SetIndexedFlag(Flag::Auto, on); }
  bool AutoRun() const { return flag(Flag::AutoRun); }
  void setAutoRun(bool on) { SetIndexedFlag(Flag::AutoRun, on); }
  bool ShowIcon() const { return flag(Flag::ShowIcon); }
  void setShowIcon(bool on) { SetIndexedFlag(Flag::ShowIcon, on); }
  bool ShowLabel() const { return flag(Flag::ShowLabel); }
  void setShowLabel(bool on) { SetIndexedFlag(Flag::ShowLabel, on); }
  bool LargeIcon() const { return flag(Flag::LargeIcon); }
  void setLargeIcon(bool on) { SetIndexedFlag(Flag::LargeIcon, on); }
  bool Border() const { return flag(Flag::Border); }
  void setBorder(bool on) { SetIndexedFlag(Flag::Border, on); }

  void SetIndexedFlag(Flag index, bool on);
  // With Auto the size follows the icon and the label; repaints.
  void UpdateLayout();
  // Opens FileName in its folder, following a shortcut first.
  void Launch();

  int iconSize() const { return LargeIcon() ? 32 : 16; }
  // The label as painted: cut to the room beside the icon, ".." marking
  // the cut; its top-left corner goes to labelPosition().
  QString shownCaption() const;
  QPoint labelPosition() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // With AutoRun, a release inside opens the file.
  void released(QPoint pos) override;

 private:
  // Down is the shared button's; its place here stays unused.
  bool flag(Flag f) const { return flags_[static_cast<int>(f)]; }
  void layoutCaption(QString& text, QPoint& at) const;

  QIcon icon_;
  QPixmap largeIcon_, smallIcon_;
  QString fileName_, filePath_, fileExt_, caption_;
  std::array<bool, 7> flags_{false, false, false, true, true, true, true};
};
