#pragma once
// The addresses of the maker's web server: each model row's folder, with the
// scheme, host and port optionally replaced (the program's --firmware-server
// option), and the address of one file in that folder.

#include <string>

class TFirmwareServer {
public:
    // The built-in host.
    TFirmwareServer() = default;
    // The built-in host with scheme, host and port replaced by url (see Set).
    explicit TFirmwareServer(const std::string& url);

    // Replaces scheme, host and port of every model's Server address ("" restores
    // the built-in host). Throws std::invalid_argument for a URL that is not
    // http://host[:port]; the address in use stays as it was then.
    void Set(const std::string& url);

    // The model row's Server address with the replacement applied. Throws
    // std::out_of_range for a row that does not exist.
    std::string ServerAddress(int id) const;

    // The address of the file name in the row's folder, the name
    // percent-encoded (UTF-8 names go out as their bytes).
    std::string FileAddress(int id, const std::string& name) const;

private:
    // Scheme, host and port that replace the built-in ones; empty: built-in.
    std::string FOverride;
};
