#pragma once

#include "editactions.h"

#include <QAction>
#include <QString>

// The six shared Edit actions as a window owns them, for a view tested
// without a window; `editActions` points at them.
struct StandaloneEditActions {
  QAction duplicateAction{QStringLiteral("Duplicate")};
  QAction deleteAction{QStringLiteral("Delete")};
  QAction copyAction{QStringLiteral("&Copy")};
  QAction copyWithScalesAction{QStringLiteral("Copy &with Scales")};
  QAction pasteAction{QStringLiteral("&Paste")};
  QAction pasteWithScalesAction{QStringLiteral("Paste with Scales")};
  EditActions editActions{nullptr,
                          &duplicateAction,
                          &deleteAction,
                          &copyAction,
                          &copyWithScalesAction,
                          &pasteAction,
                          &pasteWithScalesAction};
};
