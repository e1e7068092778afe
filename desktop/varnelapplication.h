// varnelapplication.h - the application object: shows an exception that
// escapes an event handler in a message box and goes on running.
#pragma once

#include <QApplication>
#include <exception>

class VarnelApplication : public QApplication {
  Q_OBJECT

 public:
  VarnelApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // The standard display of an exception: its message, the program's
  // title as caption, an error icon and one OK button.
  static void showException(const std::exception& e);
};
