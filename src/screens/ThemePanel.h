#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class RovingFocus;
class ThemeManager;

// The appearance panel: three display-mode buttons and the grid of accent swatches. Every
// choice goes straight to the theme manager; the panel keeps no state of its own. The mode row
// and the grid are one Tab stop each, walked with the arrow keys.
class ThemePanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 270;
    static constexpr int panelHeight = 350;
    static constexpr int gridColumns = 7;

    explicit ThemePanel(ThemeManager& themeManager, QWidget* parent = nullptr);
    explicit ThemePanel(QWidget* parent = nullptr);

    ThemeManager& themeManager() const { return m_themeManager; }

    // The controls, for automation and tests: the mode button of "light", "dark" or "system",
    // and the swatch of a preset id (nullptr when there is none).
    QAbstractButton* modeButton(const QString& mode) const;
    QAbstractButton* swatchButton(const QString& presetId) const;
    const QList<QAbstractButton*>& swatchButtons() const { return m_swatches; }
    // The caption row's preset name.
    QString shownPresetName() const;

private:
    QWidget* makeModeSection();
    QWidget* makeColourSection();
    QAbstractButton* appearanceButton(const QString& mode, const QString& title, int symbol);
    QAbstractButton* presetButton(int index);
    void refresh();

    ThemeManager& m_themeManager;
    QList<QAbstractButton*> m_modeButtons;
    QList<QAbstractButton*> m_swatches;
    QLabel* m_presetName = nullptr;
    QScrollArea* m_swatchScroll = nullptr;
    RovingFocus* m_modeFocus = nullptr;
    RovingFocus* m_swatchFocus = nullptr;
};
