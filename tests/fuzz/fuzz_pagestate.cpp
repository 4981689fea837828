// Session snapshots of page modules: any text restores into a fresh module or is refused, never a
// crash nor an exception. The input gets a valid end line too, so that every line beyond the check
// reaches the reader and the module.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "framework/pages/VIRN_PageState.h"
#include "framework/pages/VIRN_Session.h"
#include "platform/db/DBClient.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

class TFuzzPageModule : public TComponent {
  public:
    using TComponent::TComponent;
    void Clicked(TObject*) {}
};

const auto fuzzModuleClass =
    TClassRegistrar<TFuzzPageModule>("TFuzzPageModule").Handler("Clicked", &TFuzzPageModule::Clicked);

const char* const kModule = R"(object Module: TFuzzPageModule
  object Session: TVIRN_Session
    MainBody = Page
  end
  object Page: TVIRN_HTML
    HTML = ('<HTML><HEAD></HEAD><BODY>[!--TEMPLATE Grid--!]</BODY></HTML>')
    EnableTemplates = True
  end
  object Title: TVIRN_Label
    ParentAndOrder = ('Page', 0)
  end
  object Pages: TVIRN_ComboBox
  end
  object Grid: TVIRN_DBGrid
    DataSource = Source
    PagesCbBox = Pages
    PageSize = 2
    Columns = <
      item
        FieldName = 'id'
      end>
    ParentAndOrder = ('Page', 1)
  end
  object Source: TDataSource
    DataSet = Rows
  end
  object Rows: TClientDataSet
  end
end
)";

// The end line a snapshot closes with: "end " and the first eight bytes of the SHA-256 of the rest.
std::string EndLine(const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string line = "end ";
    for (unsigned i = 0; i < 8; ++i) line += std::string{hex[digest[i] >> 4], hex[digest[i] & 15]};
    return line + "\n";
}

std::unique_ptr<TComponent> FreshModule() {
    auto module = std::make_unique<TFuzzPageModule>(nullptr);
    ReadModuleDescription(module.get(), kModule);
    auto& rows = dynamic_cast<TClientDataSet&>(*module->FindComponent("Rows"));
    rows.FieldDefs()->Add("id", ftInteger);
    rows.FieldDefs()->Add("name", ftString, 20);
    rows.CreateDataSet();
    for (int id = 1; id <= 5; ++id) {
        rows.Append();
        rows.FieldByName("id")->SetAsInteger(id);
        rows.FieldByName("name")->SetAsString("row " + std::to_string(id));
        rows.Post();
    }
    rows.First();
    return module;
}

void Restore(TComponent& module, const std::string& state) {
    auto& session = dynamic_cast<TVIRN_Session&>(*module.FindComponent("Session"));
    int lines = 0;
    const bool restored = VIRN_RestorePageState(session, state, [&](const std::string&) { ++lines; });
    // A refused snapshot says so once.
    FUZZ_CHECK(restored || lines == 1);
    // Whatever came back, the module still writes its description.
    WriteComponent(module);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    // As it came, the input is refused (its check cannot match) and changes nothing: one module
    // serves every input so.
    static const std::unique_ptr<TComponent> refusing = FreshModule();
    Restore(*refusing, body);
    if (!body.empty() && body.back() != '\n') body += '\n';
    Restore(*FreshModule(), body + EndLine(body));
    return 0;
}
