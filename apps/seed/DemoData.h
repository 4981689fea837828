// The demo databases, generated: the same program run gives the same rows every time, and nothing
// comes from elsewhere.
//
//   TConnectionString cs("Provider=SQLite;Data Source=orders.db");
//   auto db = OpenDriverConnection(cs, true);
//   SeedOrders(*db, ProviderOf(cs));   // table "orders": 1,000 sales orders
//   SeedFields(*db, ProviderOf(cs));   // table "CDField": one row for each field of "orders" and "CDField"
//
// Each function replaces its table (drop, create, fill) inside one transaction. Texts are written
// as UTF-8; some contacts, cities and all field descriptions are Chinese.
#pragma once

#include "platform/db/Driver.h"

// Creates and fills "orders": OrderNo (the key), CustNo, SaleDate, ShipDate, EmpNo, ShipToContact,
// ShipToAddr1, ShipToAddr2, ShipToCity, ShipToState, ShipToZip, ShipToCountry, ShipToPhone,
// ShipVIA, PO, Terms, PaymentMethod, ItemsTotal, TaxRate, Freight, AmountPaid.
void SeedOrders(DriverConnection& db, TProviderKind provider, int count = 1000);
// Creates and fills "CDField", keyed by TableName and FieldName.
void SeedFields(DriverConnection& db, TProviderKind provider);
