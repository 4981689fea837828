// virn-seed: writes the demo databases.
//
//   virn-seed --orders "Provider=SQLite;Data Source=run/orders.db" --fields "Provider=SQLite;Data
//   Source=run/vornek.db"
//
// Each option (re)creates its table in the database its connection string names: "orders" for
// --orders, "CDField" for --fields. A missing SQLite file is created; a relative Data Source is
// taken from the current directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/seed/DemoData.h"
#include "platform/db/ConnectionString.h"
#include "platform/rtl/SysUtils.h"

int main(int argc, char** argv) {
    std::string orders, fields;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--orders") == 0 && hasValue)
            orders = argv[++i];
        else if (std::strcmp(argv[i], "--fields") == 0 && hasValue)
            fields = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: virn-seed [--orders <connection string>] [--fields <connection string>]\n");
            return 2;
        }
    }
    if (orders.empty() && fields.empty()) {
        std::fprintf(stderr, "virn-seed: nothing to do (give --orders and/or --fields)\n");
        return 2;
    }
    try {
        for (const auto& [text, what] : {std::pair{orders, "orders"}, std::pair{fields, "CDField"}}) {
            if (text.empty()) continue;
            TConnectionString cs(text);
            auto db = OpenDriverConnection(cs, true);
            if (std::string(what) == "orders")
                SeedOrders(*db, ProviderOf(cs));
            else
                SeedFields(*db, ProviderOf(cs));
            std::printf("virn-seed: wrote %s into %s\n", what, cs.Masked().c_str());
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "virn-seed: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
