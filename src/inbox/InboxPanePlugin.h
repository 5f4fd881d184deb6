#pragma once

#include "InboxPane.h"
#include "WebInboxPane.h"

#include <QObject>

// The inbox library as the application loads it: a Qt plugin that makes inbox panes.
class InboxPanePlugin : public QObject, public InboxPaneFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID InboxPaneFactory_iid)
    Q_INTERFACES(InboxPaneFactory)

public:
    InboxPane* createPane(const QString& pageId, QWidget* parent) override
    {
        return new WebInboxPane(pageId, parent);
    }
};
