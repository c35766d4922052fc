#include "groupaddresseditor.h"

#include "app/globals.h"
#include "config/globalsettings.h"

GroupAddressEditor* GroupAddressEditor::current = nullptr;

namespace {

GroupAddressEditor* editorFor(int n)
{
    return n >= 1 && n <= 6 ? GroupAddressEditor::current : nullptr;
}

} // namespace

// Readers take the store's values; a page not yet bound to a store answers with what it shows.
int get_sb_group_value_v(int n)
{
    const GroupAddressEditor* page = editorFor(n);
    if (!page)
        return -1;
    const GlobalSettings* settings = page->getGlobalSettings();
    return settings ? settings->deviceAddress(n) : page->shownAddress(n);
}

QString get_sb_group_value(int n)
{
    const int v = get_sb_group_value_v(n);
    return v >= 0 ? QString::number(v) : QStringLiteral("error");
}

int get_sb_dat_value_v(int n)
{
    const GroupAddressEditor* page = editorFor(n);
    if (!page)
        return -1;
    const GlobalSettings* settings = page->getGlobalSettings();
    return settings ? settings->firstChannel(n) : page->shownChannel(n);
}

QString get_sb_dat_value(int n)
{
    const int v = get_sb_dat_value_v(n);
    return v >= 0 ? QString::number(v) : QStringLiteral("error");
}

// The page clamps the value into its range, and the store takes what the page shows.
void set_sb_group_value(int n, int value)
{
    GroupAddressEditor* page = editorFor(n);
    if (!page)
        return;
    page->showAddress(n, value);
    if (GlobalSettings* settings = page->getGlobalSettings())
        settings->setDeviceAddress(n, page->shownAddress(n));
}

void set_sb_dat_value(int n, int value)
{
    GroupAddressEditor* page = editorFor(n);
    if (!page)
        return;
    page->showChannel(n, value);
    if (GlobalSettings* settings = page->getGlobalSettings())
        settings->setFirstChannel(n, page->shownChannel(n));
}
