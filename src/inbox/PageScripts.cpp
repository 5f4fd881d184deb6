#include "PageScripts.h"

#include "theme/ThemeManager.h"

#include <QWebEnginePage>
#include <QWebEngineScript>

using namespace Qt::StringLiterals;

namespace {

const auto topBarHiderCss = uR"css(
[data-testid="mbs_nav_bar"] {
    display: none !important;
    height: 0 !important;
}
[data-testid="mbs_side_nav"],
[data-testid="BizWeb.SideNav"],
div[data-pagelet="LeftRail"],
div[data-pagelet="left_nav"] {
    pointer-events: none !important;
    visibility: hidden !important;
    width: 0 !important;
    min-width: 0 !important;
    max-width: 0 !important;
    overflow: hidden !important;
}
)css"_s;

const auto darkModeCss = uR"css(
html {
    filter: invert(0.88) hue-rotate(180deg) !important;
    background: #1a1a1a !important;
}
img, video, canvas, svg, [style*="background-image"], .emoji, [data-testid="image"], picture, figure img {
    filter: invert(1) hue-rotate(180deg) !important;
}
body {
    background: #1a1a1a !important;
}
)css"_s;

// Replaces the element with this id by a fresh style element at the end of the head. The style
// sheets hold no backquote, so a template literal carries them unchanged. A timed re-run can land
// while a new document has no head yet; it then does nothing.
QString replaceStyleElementScript(const char* elementId, const QString& css)
{
    return uR"js((function () {
    var parent = document.head;
    if (!parent) return;
    var old = document.getElementById('%1');
    if (old) old.remove();
    var style = document.createElement('style');
    style.id = '%1';
    style.textContent = `%2`;
    parent.appendChild(style);
})();)js"_s.arg(QString::fromLatin1(elementId), css);
}

void evaluate(QWebEnginePage* page, const QString& script)
{
    if (page)
        page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

} // namespace

const QString& PageScripts::topBarHiderScript()
{
    static const QString script = replaceStyleElementScript(topBarHiderElementId, topBarHiderCss);
    return script;
}

const QString& PageScripts::darkModeScript()
{
    static const QString script = replaceStyleElementScript(darkModeElementId, darkModeCss);
    return script;
}

const QString& PageScripts::darkModeRemovalScript()
{
    static const QString script = uR"js((function () {
    var old = document.getElementById('%1');
    if (old) old.remove();
})();)js"_s.arg(QString::fromLatin1(darkModeElementId));
    return script;
}

const QString& PageScripts::searchFieldFocusScript()
{
    // The Business Suite names its search field in the interface's language; both are tried.
    static const QString script = uR"js((function () {
    var field = document.querySelector('input[type="search"], input[aria-label*="Search" i],'
        + ' input[aria-label*="Tìm" i], input[placeholder*="Search" i], input[placeholder*="Tìm" i]');
    if (!field) return false;
    field.focus();
    if (field.select) field.select();
    return true;
})();)js"_s;
    return script;
}

void PageScripts::focusSearchField(QWebEnginePage* page)
{
    evaluate(page, searchFieldFocusScript());
}

void PageScripts::injectTopBarHider(
    QWebEnginePage* page, const ThemeManager& theme, const Scheduler& schedule)
{
    evaluate(page, topBarHiderScript());
    // Tied to the page, which lives as long as its view whatever document it holds: only the
    // page's deletion skips a run.
    for (auto delay : topBarHiderReRunDelays)
        schedule(delay, page, [page] { evaluate(page, topBarHiderScript()); });
    runDarkModeStep(page, theme);
}

void PageScripts::runDarkModeStep(QWebEnginePage* page, const ThemeManager& theme)
{
    evaluate(page, isDarkMode(theme) ? darkModeScript() : darkModeRemovalScript());
}

bool PageScripts::isDarkMode(const ThemeManager& theme)
{
    const QString mode = theme.appearanceMode();
    if (mode == u"dark"_s)
        return true;
    if (mode == u"light"_s)
        return false;
    return theme.isDarkDisplay();
}

bool PageScripts::isDarkMode()
{
    return isDarkMode(ThemeManager::shared());
}
