// main.cpp - start-up of varnel: the application, the folder in use, the
// main window, the hidden About dialog and the event loop. The exit status
// is always 0 once a window could be opened.
#include <QIcon>
#include <exception>
#include <memory>

#include "aboutdialog.h"
#include "buildsettings.h"
#include "commandline.h"
#include "mainwindow.h"
#include "varnelapplication.h"

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("varnel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION_TEXT));
  QString folder;
  if (varnel::desktop::asksForTextOnly(argc, argv)) {
    // Help and version need no display.
    QCoreApplication core(argc, argv);
    return varnel::desktop::readCommandLine(core.arguments(), folder).value_or(0);
  }

  VarnelApplication app(argc, argv);
  if (auto status = varnel::desktop::readCommandLine(app.arguments(), folder)) return *status;
  try {
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/varnel.png")));
    // The folder given, else the program's own when it holds the default
    // archive, else the one chosen last; else the user is asked for one.
    const std::unique_ptr<MainWindow> form = MainWindow::atStart(folder);
    AboutDialog aboutDialog;  // hidden until "About" shows it
    form->setAboutDialog(&aboutDialog);
    form->show();
    app.exec();
  } catch (const std::exception& e) {
    VarnelApplication::showException(e);
  }
  return 0;
}
