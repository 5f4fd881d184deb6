#pragma once

#include <QHash>
#include <QList>
#include <QUuid>
#include <QVBoxLayout>

class QScrollArea;
class QWidget;

// The scrolling column of badges that both rails stand on: no frame, no scroll bars (a rail is
// too narrow for one; the wheel and keyboard focus still scroll it), transparent, badges
// centred from the top.
struct RailColumn
{
    QScrollArea* scrollArea;
    QVBoxLayout* badges;

    static RailColumn make(int verticalMargin, int spacing);

    // Brings a rail's badges in line with its records, in the records' order: a record that has a
    // badge keeps it (`update` gives it the new record), a new record gets one from `make`, and
    // the badges of records that are gone are hidden and deleted later (one of them may be the
    // sender of the very call that removed its record). A repeated id keeps its first badge.
    template <typename Badge, typename Record, typename Update, typename Make>
    static void syncBadges(QVBoxLayout& column, QHash<QUuid, Badge*>& badges, QList<QUuid>& order,
        const QList<Record>& records, Update update, Make make)
    {
        QHash<QUuid, Badge*> kept;
        QList<QUuid> newOrder;
        for (const Record& record : records) {
            if (kept.contains(record.id))
                continue;
            Badge* badge = badges.take(record.id);
            if (badge)
                update(*badge, record);
            else
                badge = make(record);
            kept.insert(record.id, badge);
            newOrder.append(record.id);
        }
        for (Badge* gone : std::as_const(badges)) {
            gone->hide();
            gone->deleteLater();
        }
        badges = std::move(kept);
        order = std::move(newOrder);
        for (int i = 0; i < order.size(); ++i) {
            Badge* badge = badges.value(order.at(i));
            column.removeWidget(badge);
            column.insertWidget(i, badge, 0, Qt::AlignHCenter);
        }
    }
};
