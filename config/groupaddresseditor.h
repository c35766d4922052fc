#pragma once

class GlobalSettings;

// What the free functions over the groups' device addresses and first channels (app/globals.h)
// need of the page that edits them. They reach it through `current`, so that their readers (the
// polling, the tiles, the sensor service) depend on the settings store and not on the page.
class GroupAddressEditor
{
public:
    // The page while one exists, else null.
    static GroupAddressEditor* current;

    // The store the page is bound to; null before the window binds it.
    virtual GlobalSettings* getGlobalSettings() const = 0;
    // What the page shows for group n = 1..6, and showing a value there (clamped to the page's
    // range, which is then what it shows).
    virtual int shownAddress(int n) const = 0;
    virtual int shownChannel(int n) const = 0;
    virtual void showAddress(int n, int value) = 0;
    virtual void showChannel(int n, int value) = 0;

protected:
    ~GroupAddressEditor() = default;
};
