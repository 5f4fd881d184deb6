#pragma once

#include <QByteArray>
#include <QString>

// Opening one of the application's own libraries that is loaded when first needed rather than
// at start (the inbox with the web engine, the keyring calls with libsecret). Such a library is
// installed, and built, in the folder of the library that opens it.
namespace PrivateLibrary {

struct Opened
{
    void* handle = nullptr;
    // dlerror()'s text when the library could not be opened or lacks the symbol.
    QString error;
};

// The path of `fileName` in the folder of the loaded library that holds `anchor` (the address
// of any function of it); just the file name when that folder cannot be told.
QByteArray pathBeside(const void* anchor, const char* fileName);

// Opens the library for the rest of the run, all its symbols bound now.
Opened open(const QByteArray& path);

// The address of `name` in an opened library; null with the reason in `error`.
void* symbol(const Opened& library, const char* name, QString* error);
}
