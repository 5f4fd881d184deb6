#pragma once

#include "records/PageConfig.h"

#include <QAbstractButton>

class DataStore;
class SafeAvatarView;
class ThemeManager;

// One Page on the Page rail: its 38 × 38 avatar, a 42 × 42 accent ring while selected, and a
// green (connected) or grey dot on the lower right corner. The tooltip is the Page name ("Page"
// when it has none); the context menu deletes the Page. The widget is 44 × 44 so the ring fits.
class PageBadge : public QAbstractButton
{
    Q_OBJECT

public:
    PageBadge(const PageConfig& page, DataStore& store, ThemeManager& theme,
        QWidget* parent = nullptr);

    PageConfig page() const { return m_page; }
    void setPage(const PageConfig& page);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    SafeAvatarView* avatar() const { return m_avatar; }
    QSize sizeHint() const override;

    // The Graph API picture address of a Page, or none when it does not form a valid address.
    static std::optional<QUrl> fallbackAvatarUrl(const PageConfig& page);

    static constexpr int outerSize = 44;
    static constexpr int pictureSize = 38;
    static constexpr auto deleteText = "Xóa Page";

Q_SIGNALS:
    void deleteRequested(const PageConfig& page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Overlay;

    PageConfig m_page;
    ThemeManager& m_theme;
    SafeAvatarView* m_avatar;
    Overlay* m_overlay;
    bool m_selected = false;
};
