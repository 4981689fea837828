#include "apps/seed/DemoData.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Random.h"

namespace {

// One column of a demo table: what CREATE TABLE needs and what the field dictionary says of it.
struct ColumnSpec {
    const char* Name;
    const char* Type;  // SQL type name, without size
    int Size;          // characters of text, digits of numeric; 0 for none
    int Scale;         // decimals of numeric
    bool NotNull;
    // Unquoted text, "" for no DEFAULT clause; CreateTable adds quotes for varchar columns.
    const char* Default;
    // A bare SQL condition, "" for none; CreateTable supplies the word CHECK and the brackets.
    const char* Check;
    const char* Description;  // Chinese, UTF-8
    const char* Remark;
};

// The order here is the order of the 21 values in SeedOrders' row. Adding, removing or moving a
// column means changing that row in the same way, or values land in the wrong columns.
const std::vector<ColumnSpec> kOrderColumns = {
    {"OrderNo", "integer", 0, 0, true, "", "OrderNo > 0", "訂單編號", "主鍵"},
    {"CustNo", "integer", 0, 0, true, "", "", "客戶編號", ""},
    {"SaleDate", "timestamp", 0, 0, false, "", "", "銷售日期", ""},
    {"ShipDate", "timestamp", 0, 0, false, "", "", "出貨日期", "未出貨時為空"},
    {"EmpNo", "integer", 0, 0, false, "", "", "業務員編號", ""},
    {"ShipToContact", "varchar", 20, 0, false, "", "", "收貨聯絡人", ""},
    {"ShipToAddr1", "varchar", 30, 0, false, "", "", "收貨地址一", ""},
    {"ShipToAddr2", "varchar", 30, 0, false, "", "", "收貨地址二", ""},
    {"ShipToCity", "varchar", 15, 0, false, "", "", "收貨城市", ""},
    {"ShipToState", "varchar", 20, 0, false, "", "", "收貨州別", ""},
    {"ShipToZip", "varchar", 10, 0, false, "", "", "郵遞區號", ""},
    {"ShipToCountry", "varchar", 20, 0, false, "", "", "收貨國家", ""},
    {"ShipToPhone", "varchar", 15, 0, false, "", "", "聯絡電話", ""},
    {"ShipVIA", "varchar", 7, 0, false, "", "", "運送方式", ""},
    {"PO", "varchar", 15, 0, false, "", "", "採購單號", ""},
    {"Terms", "varchar", 6, 0, false, "", "", "付款條件", ""},
    {"PaymentMethod", "varchar", 7, 0, false, "", "", "付款方式", ""},
    {"ItemsTotal", "numeric", 12, 2, false, "0", "", "商品總額", "金額"},
    {"TaxRate", "numeric", 12, 2, false, "0", "TaxRate >= 0", "稅率", "百分比"},
    {"Freight", "numeric", 12, 2, false, "0", "", "運費", "金額"},
    {"AmountPaid", "numeric", 12, 2, false, "0", "", "已付金額", "金額"},
};

// The dictionary's own columns, which SeedFields also records as rows of the table. Its 15 entries
// must match the row built there.
const std::vector<ColumnSpec> kFieldColumns = {
    {"TableName", "varchar", 31, 0, true, "", "", "資料表名稱", "主鍵之一"},
    {"SerialNum", "integer", 0, 0, true, "", "", "欄位序號", ""},
    {"FieldName", "varchar", 31, 0, true, "", "", "欄位名稱", "主鍵之一"},
    {"FieldDesc", "varchar", 60, 0, false, "", "", "欄位說明", ""},
    {"FieldType", "varchar", 20, 0, false, "", "", "資料型態", ""},
    {"FieldSize", "integer", 0, 0, false, "0", "", "欄位長度", ""},
    {"FieldScale", "integer", 0, 0, false, "0", "", "小數位數", ""},
    {"FNotNull", "varchar", 1, 0, false, "N", "FNotNull in ('Y','N')", "不可為空", "Y 或 N"},
    {"FDefault", "varchar", 60, 0, false, "", "", "預設值", ""},
    {"FCheck", "varchar", 60, 0, false, "", "", "檢查條件", ""},
    {"Remark", "varchar", 100, 0, false, "", "", "備註", ""},
    {"CreateName", "varchar", 20, 0, false, "", "", "建立人員", ""},
    {"CreateTime", "timestamp", 0, 0, false, "", "", "建立時間", ""},
    {"UpdateName", "varchar", 20, 0, false, "", "", "修改人員", ""},
    {"UpdateTime", "timestamp", 0, 0, false, "", "", "修改時間", ""},
};

// Yields "integer" for size 0, "varchar(20)" for size 20 without scale, and "numeric(12,2)" for
// size 12 with scale 2.
std::string TypeText(const ColumnSpec& c) {
    if (c.Size == 0) return c.Type;
    if (c.Scale == 0) return std::string(c.Type) + "(" + std::to_string(c.Size) + ")";
    return std::string(c.Type) + "(" + std::to_string(c.Size) + "," + std::to_string(c.Scale) + ")";
}

void CreateTable(DriverConnection& db, const char* table, const std::vector<ColumnSpec>& columns,
                 const char* key) {
    std::string sql = std::string("CREATE TABLE ") + table + " (";
    for (const ColumnSpec& c : columns) {
        sql += std::string(c.Name) + " " + TypeText(c);
        if (c.NotNull) sql += " NOT NULL";
        if (*c.Default)
            sql += std::string(" DEFAULT ") +
                   (c.Type == std::string("varchar") ? "'" + std::string(c.Default) + "'" : c.Default);
        if (*c.Check) sql += std::string(" CHECK (") + c.Check + ")";
        sql += ", ";
    }
    sql += std::string("PRIMARY KEY (") + key + "))";
    db.Execute("DROP TABLE IF EXISTS " + std::string(table), {}, "");
    db.Execute(sql, {}, "");
}

// Lists names and parameter marks in the same order, so the nth value of a row goes to the nth
// column. The form of a mark depends on the provider, and its index counts from 0.
std::string InsertSql(const char* table, const std::vector<ColumnSpec>& columns, TProviderKind provider) {
    std::string names, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + std::string(columns[i].Name);
        marks += (i ? ", " : "") + Placeholder(provider, static_cast<int>(i));
    }
    return std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + marks + ")";
}

// Runs `fill` between BEGIN and COMMIT, rolling back when it fails.
template <class F>
void InTransaction(DriverConnection& db, F fill) {
    db.Execute("BEGIN", {}, "");
    try {
        fill();
    } catch (...) {
        db.Execute("ROLLBACK", {}, "");
        // Passes the original error on after the rollback, so the caller learns that seeding
        // failed. Where the database treats table changes as transactional, the dropped table is
        // back as well.
        throw;
    }
    db.Execute("COMMIT", {}, "");
}

// A delivery address that SeedOrders copies into each order it picks. New entries must fit the
// widths in kOrderColumns, for example 15 characters for Phone and 30 for Addr1.
struct Customer {
    int CustNo;
    const char* Contact;
    const char* Addr1;
    const char* Addr2;  // "" for none
    const char* City;
    const char* State;
    const char* Zip;
    const char* Country;
    const char* Phone;
};

const std::vector<Customer> kCustomers = {
    {1221, "Erica Norman", "4-976 Sugarloaf Hwy", "Suite 103", "Kapaa Kauai", "HI", "94766", "US",
     "808-555-0269"},
    {1231, "Lindsay Cranston", "PO Box Z-547", "", "Freeport", "", "", "Bahamas", "809-555-3915"},
    {1351, "Joe Bailey", "1 Neptune Lane", "", "Kato Paphos", "", "", "Cyprus", "357-6-876708"},
    {1354, "Frank Paniagua", "32 Main St.", "", "Christiansted", "St. Croix", "00820", "US Virgin Islands",
     "809-555-2746"},
    {1356, "Kelly Wilson", "Blue Spar Box #3", "", "St. Thomas", "", "00820", "US Virgin Islands",
     "011-809-555-9"},
    {1380, "Allan Williams", "632-1 Third Frydenhoj", "", "Christiansted", "St. Croix", "00820",
     "US Virgin Islands", "809-555-3311"},
    {1384, "Tanya Wagner", "23-738 Paddington Lane", "Suite 310", "Waipahu", "HI", "99776", "US",
     "808-555-0746"},
    {1510, "Ian Kemp", "PO Box 8745", "", "Honolulu", "HI", "96735", "US", "808-555-8781"},
    {1513, "Catherine Anderson", "1 Cartwright Way", "", "Bodega Bay", "CA", "94923", "US", "707-555-0113"},
    {1551, "Ruth Rowe", "Box 12", "", "Marmot Bay", "AK", "99519", "US", "907-555-2417"},
    {1560, "Teddy Kishler", "PO Box 44", "", "Kailua-Kona", "HI", "96740", "US", "808-555-5555"},
    {1563, "Michael Nicholas", "7-994 Kalanikoa Dr.", "", "Wailuku", "HI", "96793", "US", "808-555-6201"},
    {1624, "Barbara Shuman", "211 Main St.", "Unit 2", "Kingston", "", "", "Jamaica", "809-555-6521"},
    {1645, "Gwen Long", "12-9 Waverly Rd.", "", "Georgetown", "Grand Cayman", "", "Cayman Islands",
     "011-44-555-1"},
    {1651, "Peter Lewis", "400 Coral Way", "", "Key West", "FL", "33040", "US", "305-555-7219"},
    {1680, "Ellen Vessey", "PO Box 71", "", "Marathon", "FL", "33050", "US", "305-555-2081"},
    {2118, "Bruce Hatch", "12 Harbour St.", "", "Bridgetown", "", "", "Barbados", "809-555-1932"},
    {2135, "Heidi Ayala", "87 Quay Rd.", "", "Road Town", "Tortola", "", "Virgin Islands (UK)",
     "809-555-8853"},
    {2156, "Kimberly Winer", "3-6 Lime Walk", "", "Nassau", "", "", "Bahamas", "809-555-3301"},
    {2163, "Scott Grimes", "15 Reef Blvd.", "", "Cozumel", "Quintana Roo", "77600", "Mexico", "52-987-555-2"},
    {2165, "Jean Bennet", "Pier 7", "", "San Diego", "CA", "92101", "US", "619-555-3412"},
    {2315, "Mark Brooks", "2 Seaview Terrace", "", "Brighton", "", "BN1 2AA", "UK", "44-1273-5554"},
    {2354, "Anna Lindqvist", "Strandvagen 8", "", "Stockholm", "", "114 56", "Sweden", "46-8-555-1234"},
    {3041, "陳美玲", "中山北路二段45號", "3樓", "台北市", "", "104", "台灣", "02-2555-1234"},
    {3042, "林志明", "光復路二段101號", "", "新竹市", "", "300", "台灣", "03-555-6789"},
    {3053, "王大同", "台灣大道三段99號", "", "台中市", "", "407", "台灣", "04-2555-3344"},
    {3055, "張淑芬", "中正四路211號", "12樓之1", "高雄市", "", "801", "台灣", "07-555-2020"},
    {3061, "李建國", "民生路一段18號", "", "台南市", "", "700", "台灣", "06-555-7788"},
    {3072, "黃雅婷", "彌敦道132號", "", "香港", "九龍", "", "香港", "852-5555-0101"},
    {3080, "周子健", "南京西路1266號", "", "上海市", "", "200040", "中國", "21-5555-8888"},
};

const std::vector<int> kEmployees = {2,  4,  5,  8,  9,  11, 12, 14, 15, 20,
                                     24, 28, 29, 34, 36, 37, 44, 45, 46, 52};
const std::vector<const char*> kShipVia = {"UPS", "FedEx", "DHL", "Emery", "US Mail"};
const std::vector<const char*> kTerms = {"Net 30", "Net 60", "FOB", "COD"};
const std::vector<const char*> kPayments = {"Credit", "Check", "Visa", "MC", "AmEx", "Cash", "COD"};
// Percentages, not fractions. Zero is listed twice, so two picks in six, a third of the orders,
// carry no tax.
const std::vector<double> kTaxRates = {0, 0, 5, 7.25, 8.25, 8.5};

Variant Text(const char* s) {
    return *s ? Variant(s) : Variant();
}

double Cents(double value) {
    return std::round(value * 100) / 100;
}

// Random(n) gives 0 to n - 1, so each index is valid as long as the list is not empty. An entry
// listed twice is twice as likely. The reference points into the list itself.
template <class T>
const T& Pick(const std::vector<T>& list) {
    return list[static_cast<size_t>(Random(static_cast<int>(list.size())))];
}

}  // namespace

void SeedOrders(DriverConnection& db, TProviderKind provider, int count) {
    InTransaction(db, [&] {
        CreateTable(db, "orders", kOrderColumns, "OrderNo");
        const std::string insert = InsertSql("orders", kOrderColumns, provider);
        SetRandSeed(20240101);  // the same orders on every run
        TDateTime saleDay = EncodeDate(2022, 1, 3);
        for (int i = 0; i < count; ++i) {
            const Customer& c = Pick(kCustomers);
            saleDay += Random(3);  // a few orders a day
            const TDateTime sale =
                saleDay + (Random(4) == 0 ? EncodeTime(8 + Random(10), Random(60), 0, 0) : 0);
            const bool shipped = i < count - 25 || Random(2) == 0;
            const double items = Cents(50 + RandomFloat() * 19950);
            const double tax = Pick(kTaxRates);
            const double freight = Cents(RandomFloat() * 200);
            const bool paid = Random(10) != 0;
            const double amount = paid ? Cents(items * (1 + tax / 100) + freight) : 0;
            std::vector<Variant> row = {
                1001 + i,
                c.CustNo,
                Variant::Date(sale),
                shipped ? Variant::Date(saleDay + 1 + Random(14)) : Variant(),
                Pick(kEmployees),
                Text(c.Contact),
                Text(c.Addr1),
                Text(c.Addr2),
                Text(c.City),
                Text(c.State),
                Text(c.Zip),
                Text(c.Country),
                Text(c.Phone),
                Pick(kShipVia),
                Random(3) == 0 ? Variant() : Variant("PO-" + std::to_string(10000 + Random(90000))),
                Pick(kTerms),
                Pick(kPayments),
                items,
                tax,
                freight,
                amount,
            };
            db.Execute(insert, row, "");
        }
    });
}

void SeedFields(DriverConnection& db, TProviderKind provider) {
    InTransaction(db, [&] {
        CreateTable(db, "CDField", kFieldColumns, "TableName, FieldName");
        const std::string insert = InsertSql("CDField", kFieldColumns, provider);
        const TDateTime created = EncodeDate(2024, 1, 15) + EncodeTime(9, 30, 0, 0);
        const TDateTime updated = EncodeDate(2024, 3, 1) + EncodeTime(14, 5, 0, 0);
        for (const auto& [table, columns] :
             {std::pair{"orders", &kOrderColumns}, std::pair{"CDField", &kFieldColumns}}) {
            int serial = 0;
            for (const ColumnSpec& c : *columns) {
                ++serial;
                const bool revised = serial % 4 == 0;
                std::vector<Variant> row = {
                    table,
                    serial,
                    c.Name,
                    c.Description,
                    c.Type,
                    c.Size,
                    c.Scale,
                    c.NotNull ? "Y" : "N",
                    Text(c.Default),
                    Text(c.Check),
                    Text(c.Remark),
                    "系統管理員",
                    Variant::Date(created),
                    revised ? Variant("王小明") : Variant(),
                    revised ? Variant::Date(updated) : Variant(),
                };
                db.Execute(insert, row, "");
            }
        }
    });
}
