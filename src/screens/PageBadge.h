#pragma once

#include "records/PageConfig.h"

#include <QAbstractButton>

class DataStore;
class CachedAvatar;
class ThemeManager;

// One Page on the Page rail: its 38 × 38 avatar, a 42 × 42 accent ring while selected, and a
// green (connected) or grey dot on the lower right corner. The tooltip is the Page name ("Page"
// when it has none); the context menu deletes the Page. The widget is 44 × 44 so the ring fits.
// The selection is the button's checked state, so screen readers hear it; a dashed outline in
// the text colour shows the keyboard focus.
class PageBadge : public QAbstractButton
{
    Q_OBJECT

public:
    PageBadge(const PageConfig& page, DataStore& store, ThemeManager& theme, QWidget* parent = nullptr);

    PageConfig page() const { return m_page; }
    void setPage(const PageConfig& page);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    CachedAvatar* avatar() const { return m_avatar; }
    QSize sizeHint() const override;

    static constexpr int outerSize = 44;
    static constexpr int pictureSize = 38;
    static constexpr auto deleteText = "Xóa Page";
    // The states in the accessible description.
    static constexpr auto selectedText = "đang chọn";
    static constexpr auto connectedText = "đã kết nối";
    static constexpr auto disconnectedText = "chưa kết nối";

Q_SIGNALS:
    void deleteRequested(const PageConfig& page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // The selection mirrors the Page list; a click only asks it to change.
    void nextCheckState() override { }
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Overlay;

    PageConfig m_page;
    ThemeManager& m_theme;
    CachedAvatar* m_avatar;
    Overlay* m_overlay;
    bool m_keyboardFocus = false;

    void refreshDescription();
};
