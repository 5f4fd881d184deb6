#pragma once

#include "core/Scheduler.h"

#include <QString>
#include <array>
#include <chrono>

class QWebEnginePage;
class ThemeManager;

// The scripts evaluated in the Business Suite inbox: one hides its top bar and collapses its
// left rail, one renders the page dark, one takes the dark rendering away again. They run in
// the application's own script world, so the page's scripts can neither see nor undo them;
// the style elements they add live in the page's document, which both worlds share.
namespace PageScripts {

inline constexpr auto topBarHiderElementId = "__tsr_topbar_hide";
inline constexpr auto darkModeElementId = "__tsr_darkmode";

// The Business Suite builds its page bit by bit after the load has finished, so the hider runs
// again at each of these delays after a finished load.
inline constexpr std::array<std::chrono::milliseconds, 5> topBarHiderReRunDelays {
    std::chrono::milliseconds(500), std::chrono::milliseconds(1500), std::chrono::milliseconds(3000),
    std::chrono::milliseconds(6000), std::chrono::milliseconds(10000)
};

const QString& topBarHiderScript();
const QString& darkModeScript();
const QString& darkModeRemovalScript();
// Puts the caret in the inbox's conversation search field, if the page shows one.
const QString& searchFieldFocusScript();

// The styling after a finished load: the hider now and, through schedule, at each re-run delay;
// then the dark-mode step once. The re-runs are never cancelled; each runs on whatever document
// the page holds by then, and is skipped only if the page itself is gone.
void injectTopBarHider(QWebEnginePage* page, const ThemeManager& theme, const Scheduler& schedule);

// Runs searchFieldFocusScript() in the page.
void focusSearchField(QWebEnginePage* page);

// The dark-mode script when isDarkMode() holds, else the removal script.
void runDarkModeStep(QWebEnginePage* page, const ThemeManager& theme);

// "dark" -> true, "light" -> false, anything else follows what the application shows.
bool isDarkMode(const ThemeManager& theme);
bool isDarkMode();

} // namespace PageScripts
