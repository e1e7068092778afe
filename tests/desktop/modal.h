// modal.h - acting on the next modal window from inside its own event loop,
// the way a person answers a message box that a handler has opened.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace vt {

// Runs act on the next modal window once it is the active modal widget.
// The timer fires only when an event loop runs, which for a handler that
// opens a modal window is that window's own loop.
inline void onNextModal(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
      onNextModal(act);
      return;
    }
    act(modal);
  });
}

}  // namespace vt

namespace vt {

// The same for the next popup menu.
inline void onNextPopup(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr || !popup->isVisible()) {
      onNextPopup(act);
      return;
    }
    act(popup);
  });
}

}  // namespace vt
