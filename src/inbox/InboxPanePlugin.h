#pragma once

#include "InboxPane.h"
#include "InboxProfile.h"
#include "WebInboxPane.h"

#include <QObject>

// The inbox library as the application loads it: a Qt plugin that makes inbox panes.
class InboxPanePlugin : public QObject, public InboxPaneFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID InboxPaneFactory_iid)
    Q_INTERFACES(InboxPaneFactory)

public:
    InboxPane* createPane(const QString& pageId, const InboxSession& session, QWidget* parent) override
    {
        // The key is checked (and an invalid one logged) before any pane is made.
        if (!InboxProfile::forSession(session.key))
            return nullptr;
        return new WebInboxPane(pageId, session, parent);
    }

    void removeSession(const QString& sessionKey) override { InboxProfile::removeSession(sessionKey); }
};
