// varnelapplication.cpp - the application object.
#include "varnelapplication.h"

#include <QMessageBox>

VarnelApplication::VarnelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VarnelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showException(e);
  } catch (...) {
    showException(std::runtime_error("Unknown exception"));
  }
  return false;
}

void VarnelApplication::showException(const std::exception& e) {
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                        QString::fromLocal8Bit(e.what()));
}
