"""INSERT, UPDATE and DELETE through pyodbc against the emulator: each
change checked in the emulator's request log (method, path, body,
PayPal-Request-Id) and read back by a SELECT; row counts; refusals with
their messages; replies without bodies (201, 204) counted as one row;
faults in the middle of a change reaching the application; parameters of
every Python type, executemany with a parameter array; positioned UPDATE
and DELETE and SQLSetPos SQL_DELETE through libodbc; data at execution
through a C program."""
import json
import os
import ssl
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from odbc_env import Emulator, PrivateOdbc, Results, parse_args  # noqa: E402

args = parse_args()
res = Results()


def control(emu, query):
    ctx = ssl.create_default_context(cafile=emu.ca)
    with urllib.request.urlopen(f"{emu.base_url}/_emulator/{query}", context=ctx, timeout=10) as r:
        return json.loads(r.read())


def changes(emu):
    """The log's change requests: (method, path, body JSON or None, request id)."""
    out = []
    for e in emu.requests():
        if e["method"] in ("POST", "PATCH", "DELETE") and not e["path"].startswith("/v1/oauth2"):
            ids = [v for k, v in e["headers"] if k.lower() == "paypal-request-id"]
            body = e["body"].encode("latin-1").decode("utf-8")
            out.append((e["method"], e["path"], json.loads(body) if body else None, ids[0] if ids else None))
    return out


# Runs in the client process: every step's outcome as JSON.
CLIENT = r'''
import datetime, decimal, json, pyodbc, sys, urllib.request, ssl
steps = json.loads(sys.argv[1])
c = pyodbc.connect("DSN=" + (sys.argv[2] if len(sys.argv) > 2 else "CVPAYPAL"), autocommit=True)
cur = c.cursor()
out = []
for sql, params, many in steps:
    conv = []
    for p in params:
        if isinstance(p, dict):
            k, v = next(iter(p.items()))
            p = {"dec": decimal.Decimal, "ts": datetime.datetime.fromisoformat,
                 "date": datetime.date.fromisoformat, "bytes": str.encode}[k](v)
        conv.append(p)
    try:
        if many:
            cur.fast_executemany = True
            cur.executemany(sql, [tuple(r) for r in conv])
        else:
            cur.execute(sql, *conv)
        rows = [[str(x) for x in r] for r in cur.fetchall()] if cur.description else None
        out.append({"rowcount": cur.rowcount, "rows": rows})
    except Exception as e:
        out.append({"error": str(e)})
print(json.dumps(out))
'''


# Positioned changes through libodbc: a cursor named "hooks" on one
# statement, UPDATE and DELETE ... WHERE CURRENT OF it on another; prints
# the row counts, then the SQLSTATEs of an unknown name and a closed cursor.
POSITIONED = r'''
import ctypes
odbc = ctypes.CDLL("libodbc.so.2")
H = ctypes.c_void_p
for f in ("SQLAllocHandle", "SQLSetEnvAttr", "SQLDriverConnect", "SQLExecDirect", "SQLSetCursorName",
          "SQLFetch", "SQLRowCount", "SQLGetDiagRec", "SQLCloseCursor"):
    getattr(odbc, f).restype = ctypes.c_short
odbc.SQLAllocHandle.argtypes = [ctypes.c_short, H, ctypes.POINTER(H)]
odbc.SQLSetEnvAttr.argtypes = [H, ctypes.c_int, H, ctypes.c_int]
odbc.SQLDriverConnect.argtypes = [H, H, ctypes.c_char_p, ctypes.c_short, H, ctypes.c_short, H, ctypes.c_ushort]
odbc.SQLExecDirect.argtypes = [H, ctypes.c_char_p, ctypes.c_int]
odbc.SQLSetCursorName.argtypes = [H, ctypes.c_char_p, ctypes.c_short]
odbc.SQLFetch.argtypes = [H]
odbc.SQLCloseCursor.argtypes = [H]
odbc.SQLRowCount.argtypes = [H, ctypes.POINTER(ctypes.c_long)]
odbc.SQLGetDiagRec.argtypes = [ctypes.c_short, H, ctypes.c_short, ctypes.c_char_p, H, H, ctypes.c_short, H]
env, dbc, cur, chg = H(), H(), H(), H()
odbc.SQLAllocHandle(1, None, ctypes.byref(env))
odbc.SQLSetEnvAttr(env, 200, H(3), 0)
odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))
assert odbc.SQLDriverConnect(dbc, None, b"DSN=CVPAYPAL", -3, None, 0, None, 0) in (0, 1)
odbc.SQLAllocHandle(3, dbc, ctypes.byref(cur))
odbc.SQLAllocHandle(3, dbc, ctypes.byref(chg))
assert odbc.SQLSetCursorName(cur, b"hooks", -3) == 0
def run(h, sql):
    rc = odbc.SQLExecDirect(h, sql.encode(), -3)
    if rc not in (0, 1):
        state = ctypes.create_string_buffer(6)
        odbc.SQLGetDiagRec(3, h, 1, state, None, None, 0, None)
        return state.value.decode()
    n = ctypes.c_long(-1)
    odbc.SQLRowCount(h, ctypes.byref(n))
    return str(n.value)
assert run(cur, "SELECT Id, Url FROM Webhooks WHERE Url LIKE 'https://pos.example/%' ORDER BY Url") == "-1"
assert odbc.SQLFetch(cur) == 0
print(run(chg, "UPDATE Webhooks SET Url = 'https://pos.example/new' WHERE CURRENT OF hooks"))
assert odbc.SQLFetch(cur) == 0
print(run(chg, "DELETE FROM Webhooks WHERE CURRENT OF hooks"))
print(run(chg, "DELETE FROM Webhooks WHERE CURRENT OF nosuch"))
odbc.SQLCloseCursor(cur)
print(run(chg, "DELETE FROM Webhooks WHERE CURRENT OF hooks"))
# SQLSetPos SQL_DELETE on the first row of a static cursor's block
odbc.SQLSetStmtAttr.argtypes = [H, ctypes.c_int, H, ctypes.c_int]
odbc.SQLSetPos.argtypes = [H, ctypes.c_ushort, ctypes.c_ushort, ctypes.c_ushort]
odbc.SQLSetPos.restype = ctypes.c_short
st = H()
odbc.SQLAllocHandle(3, dbc, ctypes.byref(st))
assert odbc.SQLSetStmtAttr(st, 6, H(3), 0) == 0
assert odbc.SQLSetStmtAttr(st, 7, H(2), 0) == 0  # SQL_CONCUR_LOCK: a static cursor starts read-only
assert run(st, "SELECT Id, Url FROM Webhooks WHERE Url LIKE 'https://pos.example/%' ORDER BY Url") == "-1"
assert odbc.SQLFetch(st) == 0
rc = odbc.SQLSetPos(st, 1, 3, 0)
msg = ctypes.create_string_buffer(512)
state = ctypes.create_string_buffer(6)
odbc.SQLGetDiagRec(3, st, 1, state, None, msg, 512, None)
print(rc if rc == 0 else state.value.decode() + msg.value.decode().replace(" ", "_"))
n = ctypes.c_long(-1)
odbc.SQLRowCount(st, ctypes.byref(n))
print(n.value)
'''


def run_steps(odbc, steps, dsn="CVPAYPAL"):
    r = odbc.run(["/usr/bin/python3", "-c", CLIENT, json.dumps(steps), dsn], timeout=240)
    try:
        return json.loads(r.stdout)
    except ValueError:
        res.check(False, "client ran", r.stdout[-2000:] + r.stderr[-2000:])
        return [{"error": "client failed"}] * len(steps)


def step(sql, *params, many=False):
    return [sql, list(params), many]


TIMES = "StartTime >= {ts '2000-01-01 00:00:00'} AND EndTime <= {ts '2099-01-01 00:00:00'}"
HOOK_EVENTS = '[{"name": "PAYMENT.SALE.COMPLETED"}]'

with Emulator(args.source, "--client-id", "demo-client", "--client-secret", "demo-secret") as emu:
    settings = {"client_id": "demo-client", "client_secret": "demo-secret", "base_url": emu.base_url, "cert": emu.ca}
    # The second data source never retries, so a fault reaches the application as it is.
    odbc = PrivateOdbc(args.driver, {"CVPAYPAL": settings, "CVPAYPAL_NORETRY": dict(settings, retries="0")})

    # ---- INSERT into every table that takes inserts
    inserts = [
        ("Webhooks", step("INSERT INTO Webhooks (Url, EventTypes) VALUES (?, ?)", "https://a.example/hook", HOOK_EVENTS),
         "/v1/notifications/webhooks", {"url": "https://a.example/hook", "event_types": [{"name": "PAYMENT.SALE.COMPLETED"}]}),
        ("WebhooksEvents", step("INSERT INTO WebhooksEvents (Url, EventTypesName) VALUES ('https://b.example/h', 'CHECKOUT.ORDER.APPROVED')"),
         "/v1/notifications/webhooks", {"url": "https://b.example/h", "event_types": [{"name": "CHECKOUT.ORDER.APPROVED"}]}),
        ("Plans", step("INSERT INTO Plans (ProductId, Name, BillingCycles, PaymentPreferencesAutoBillOutstanding, "
                       "PaymentPreferencesPaymentFailureThreshold, PaymentPreferencesSetupFeeValue, "
                       "PaymentPreferencesSetupFeeCurrencyCode, Description) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       "PROD-1", "Plan ü", '[{"sequence": 1}]', True, 3, {"dec": "1.50"}, "USD", None),
         "/v1/billing/plans", {"product_id": "PROD-1", "name": "Plan ü", "billing_cycles": [{"sequence": 1}],
                               "payment_preferences": {"auto_bill_outstanding": True, "payment_failure_threshold": 3,
                                                       "setup_fee": {"value": "1.50", "currency_code": "USD"}}}),
        ("BatchPayout", step("INSERT INTO BatchPayout (BatchHeaderSenderBatchHeaderSenderBatchId, "
                             "BatchHeaderSenderBatchHeaderEmailSubject, BatchItem) VALUES (?, ?, ?)",
                             "Batch-1", "Paid", '[{"receiver": "r@example.com", "amount": {"value": "1.00", "currency": "USD"}}]'),
         "/v1/payments/payouts", {"sender_batch_header": {"sender_batch_id": "Batch-1", "email_subject": "Paid"},
                                  "items": [{"receiver": "r@example.com", "amount": {"value": "1.00", "currency": "USD"}}]}),
        ("OrderDetails", step("INSERT INTO OrderDetails (Intent, PurchaseUnits) VALUES ('CAPTURE', ?)",
                              '[{"amount": {"currency_code": "USD", "value": "9.00"}}]'),
         "/v2/checkout/orders", {"intent": "CAPTURE", "purchase_units": [{"amount": {"currency_code": "USD", "value": "9.00"}}]}),
        ("CreditCards", step("INSERT INTO CreditCards (Number, Type, ExpireMonth, ExpireYear, FirstName) VALUES (?, ?, ?, ?, ?)",
                             "4417119669820331", "visa", "11", "2030", "Zoë"),
         "/v1/vault/credit-cards", {"number": "4417119669820331", "type": "visa", "expire_month": "11",
                                    "expire_year": "2030", "first_name": "Zoë"}),
        ("Products", step("INSERT INTO Products (Name, Type, Description) VALUES (?, ?, ?)", "Mug ü", "PHYSICAL", "A mug"),
         "/v1/catalogs/products", {"name": "Mug ü", "type": "PHYSICAL", "description": "A mug"}),
    ]
    got = run_steps(odbc, [s for _, s, _, _ in inserts])
    log = changes(emu)
    ids = set()
    for (table, _, path, body), g, entry in zip(inserts, got, log + [None] * len(inserts)):
        res.check(g.get("rowcount") == 1, f"INSERT INTO {table}: one row", json.dumps(g))
        ok = entry is not None and entry[0] == "POST" and entry[1] == path and entry[2] == body
        res.check(ok, f"INSERT INTO {table}: POST {path} with the published body", f"{entry}\nwanted {body}")
        res.check(entry is not None and entry[3] and entry[3] not in ids, f"INSERT INTO {table}: its own PayPal-Request-Id",
                  str(entry))
        if entry:
            ids.add(entry[3])
    created = dict(reversed(control(emu, "created")))  # the first object of each collection
    made = ("webhooks", "orders", "cards", "payouts", "products")
    res.check(all(created.get(c) for c in made), "the emulator made an object in each collection", json.dumps(created))

    # ---- read back, UPDATE, DELETE
    hook, order, card, batch, product = (created.get(c, "") for c in made)
    control(emu, "control?clear_log=1")
    steps = [
        step("SELECT Url, EventTypes FROM Webhooks WHERE Id = ?", hook),
        step("SELECT Name, PaymentPreferencesPaymentFailureThreshold FROM Plans WHERE Name = ?", "Plan ü"),
        step("SELECT Intent FROM OrderDetails WHERE Id = ?", order),
        step("SELECT FirstName, ExpireYear FROM CreditCards WHERE Id = ? AND " + TIMES, card),
        step("SELECT BatchHeaderSenderBatchHeaderSenderBatchId FROM BatchPayout WHERE PayoutBatchId = ?", batch),
        step("UPDATE Webhooks SET Url = ?, Id = 'ignored' WHERE Id = ?", "https://a.example/new", hook),
        step("UPDATE OrderDetails SET Intent = 'AUTHORIZE' WHERE Id = ?", order),
        step("UPDATE CreditCards SET FirstName = ? WHERE Id = ? AND " + TIMES, "Ann", card),
        step("SELECT Url FROM Webhooks WHERE Id = ?", hook),
        step("SELECT Intent FROM OrderDetails WHERE Id = ?", order),
        step("DELETE FROM CreditCards WHERE Id = ? AND " + TIMES, card),
        step("DELETE FROM Webhooks WHERE Url LIKE 'https://_.example/%'"),
        step("SELECT Id FROM Webhooks WHERE Url LIKE 'https://_.example/%'"),
        step("UPDATE Webhooks SET Url = 'x' WHERE Id = 'NO-SUCH-HOOK'"),
        step("SELECT Name, Type, Description FROM Products WHERE Id = ?", product),
        step("SELECT Id, Name FROM Products WHERE Name = 'Mug ü'"),
    ]
    g = run_steps(odbc, steps)
    # EventTypes reads back as PayPal completed it (a description and a status for each event).
    rows = g[0].get("rows") or [["", "null"]]
    res.check(len(rows) == 1 and rows[0][0] == "https://a.example/hook" and json.loads(rows[0][1]) == [
        {"name": "PAYMENT.SALE.COMPLETED", "description": "Event PAYMENT.SALE.COMPLETED", "status": "ENABLED"}],
        "Webhooks read back", json.dumps(g[0]))
    res.check(g[1].get("rows") == [["Plan ü", "3"]], "Plans read back, non-ASCII intact", json.dumps(g[1]))
    res.check(g[2].get("rows") == [["CAPTURE"]], "OrderDetails read back", json.dumps(g[2]))
    res.check(g[3].get("rows") == [["Zoë", "2030"]], "CreditCards read back", json.dumps(g[3]))
    res.check(g[4].get("rows") == [["Batch-1"]], "BatchPayout read back", json.dumps(g[4]))
    for i, what in ((5, "UPDATE Webhooks (200 with a body)"), (6, "UPDATE OrderDetails (204, no body)"),
                    (7, "UPDATE CreditCards"), (10, "DELETE FROM CreditCards (204)")):
        res.check(g[i].get("rowcount") == 1, f"{what}: one row", json.dumps(g[i]))
    res.check(g[8].get("rows") == [["https://a.example/new"]], "the UPDATE reads back", json.dumps(g[8]))
    res.check(g[9].get("rows") == [["AUTHORIZE"]], "the 204 PATCH reads back", json.dumps(g[9]))
    res.check(g[11].get("rowcount") == 2, "searched DELETE: both matching webhooks", json.dumps(g[11]))
    res.check(g[12].get("rows") == [], "deleted webhooks are gone", json.dumps(g[12]))
    res.check(g[13].get("rowcount") == 0 and "error" not in g[13], "UPDATE of no row: 0 rows", json.dumps(g[13]))
    res.check(g[14].get("rows") == [["Mug ü", "PHYSICAL", "A mug"]], "Products read back by key", json.dumps(g[14]))
    res.check(g[15].get("rows") == [[product, "Mug ü"]], "the new product is in the product list", json.dumps(g[15]))
    log = changes(emu)
    patches = [e for e in log if e[0] == "PATCH"]
    res.check([p[2] for p in patches] == [[{"op": "replace", "path": "/url", "value": "https://a.example/new"}],
                                          [{"op": "replace", "path": "/intent", "value": "AUTHORIZE"}],
                                          [{"op": "replace", "path": "/first_name", "value": "Ann"}]],
              "PATCH bodies: one replace per changed column, none for the key", json.dumps(patches))
    deletes = [e[1] for e in log if e[0] == "DELETE"]
    res.check(deletes[0] == f"/v1/vault/credit-cards/{card}" and len(deletes) == 3, "DELETE requests by key",
              json.dumps(deletes))

    # ---- refusals
    refusals = [
        (step("DELETE FROM Invoices WHERE Id = 'x'"), "Views (Invoices) are not updateable"),
        (step("UPDATE Plans SET Name = 'n' WHERE Id = 'x'"), "Views (Plans) are not updateable"),
        (step("INSERT INTO Disputes (DisputeId) VALUES ('x')"), "Views (Disputes) are not updateable"),
        (step("DELETE FROM Webhooks"), "DELETE without a WHERE clause is not supported for Webhooks"),
        (step("UPDATE OrderDetails SET Status = 'x' WHERE Id = ?", order),
         "Column Status of OrderDetails cannot be updated: PayPal does not let a PATCH replace it"),
        (step("INSERT INTO Plans (Id, Name) VALUES ('P-1', 'n')"), "Column Id cannot be given when inserting into Plans"),
        (step("INSERT INTO Products (Id, Name, Type) VALUES ('SKU-1', 'n', 'DIGITAL')"),
         "Column Id cannot be given when inserting into Products"),
        (step("INSERT INTO Webhooks (Url, EventTypes) VALUES ('u', 'not json')"), "Failed extracting JSON Array for 'EventTypes'"),
        (step("UPDATE WebhooksEvents SET Url = 'u' WHERE Id = 'x'"), "Base table has no distinct key information"),
        (step("DELETE FROM Webhooks WHERE CURRENT OF c1"), "Invalid cursor name"),
        (step("CREATE TABLE NewTable (a INTEGER)"), "Driver does not support DDL (CREATE TABLE)"),
        (step("DROP TABLE Webhooks"), "Driver does not support DDL (DROP TABLE)"),
        (step("CREATE INDEX i1 ON Webhooks (Url)"), "Driver does not support DDL (CREATE INDEX)"),
        (step("DROP INDEX i1 ON Webhooks"), "Driver does not support DDL (DROP INDEX)"),
        (step("ALTER TABLE Webhooks ADD x INTEGER"), "Driver does not support DDL (ADD COLUMN)"),
        (step("ALTER TABLE Webhooks DROP Url"), "Driver does not support DDL (DROP COLUMN)"),
    ]
    control(emu, "control?clear_log=1")
    g = run_steps(odbc, [s for s, _ in refusals])
    for (s, message), r in zip(refusals, g):
        res.check(message in r.get("error", ""), f"refused: {s[0]}", json.dumps(r))
    res.check(changes(emu) == [], "no refused change reached PayPal", json.dumps(changes(emu)))

    # ---- a 201 without a body is one row; faults reach the application
    control(emu, "control?empty_post=1")
    g = run_steps(odbc, [step("INSERT INTO Webhooks (Url, EventTypes) VALUES ('https://e.example/', ?)", HOOK_EVENTS)])
    res.check(g[0].get("rowcount") == 1, "201 with an empty body: one row", json.dumps(g[0]))
    control(emu, "control?reset=1")
    control(emu, "control?fault=500&count=1&path=/v1/notifications/webhooks")
    g = run_steps(odbc, [step("INSERT INTO Webhooks (Url, EventTypes) VALUES ('https://f.example/', ?)", HOOK_EVENTS)],
                  dsn="CVPAYPAL_NORETRY")
    res.check("INTERNAL_SERVER_ERROR" in g[0].get("error", ""), "a 500 reaches the application", json.dumps(g[0]))
    res.check("may have been applied" in g[0].get("error", ""), "a 500 to a change: it may have been applied",
              json.dumps(g[0]))
    g = run_steps(odbc, [step("INSERT INTO Products (Name) VALUES ('No type')")], dsn="CVPAYPAL_NORETRY")
    res.check("MISSING_REQUIRED_PARAMETER" in g[0].get("error", "") or "INVALID_REQUEST" in g[0].get("error", ""),
              "a product without its required type: PayPal's refusal reaches the application", json.dumps(g[0]))
    # With retries on, a POST to an API that honours its PayPal-Request-Id is sent again after a 500 and
    # made once; one to an API that does not is not sent again (the emulator made it before answering 500, as
    # PayPal may have: the application is told so).
    for table, sql, path, sends, ok in (
            ("Products", "INSERT INTO Products (Name, Type) VALUES ('Retried', 'DIGITAL')", "/v1/catalogs/products",
             2, True),
            ("Webhooks", "INSERT INTO Webhooks (Url, EventTypes) VALUES ('https://f2.example/', ?)",
             "/v1/notifications/webhooks", 1, False)):
        control(emu, f"control?fault=500&count=1&path={path}")
        before = len(control(emu, "created"))
        logged = len([c for c in changes(emu) if c[1] == path])
        g = run_steps(odbc, [step(sql, *([HOOK_EVENTS] if "?" in sql else []))])
        made = len(control(emu, "created")) - before
        sent = [c for c in changes(emu) if c[1] == path][logged:]
        res.check(made == 1 and len(sent) == sends and len({c[3] for c in sent}) == 1
                  and (g[0].get("rowcount") == 1) == ok and (ok or "may have been applied" in g[0].get("error", "")),
                  f"INSERT INTO {table} after a 500: sent {sends} time(s) with one request id", f"{made} made, "
                  f"{json.dumps(g[0])}")
    # The connection dropped after PayPal acted on the change, with no reply: an API that honours the request
    # id is sent the change again with the same id (one object, one row); another is told that the change may
    # have been applied, naming the id, and nothing is sent again (one object).
    for table, sql, path, ok in (
            ("Products", "INSERT INTO Products (Name, Type) VALUES ('Dropped', 'SERVICE')", "/v1/catalogs/products",
             True),
            ("Webhooks", "INSERT INTO Webhooks (Url, EventTypes) VALUES ('https://d.example/', ?)",
             "/v1/notifications/webhooks", False)):
        control(emu, f"control?fault=drop&count=1&path={path}")
        before = len(control(emu, "created"))
        logged = len([c for c in changes(emu) if c[1] == path])
        g = run_steps(odbc, [step(sql, *([HOOK_EVENTS] if "?" in sql else []))])
        made = len(control(emu, "created")) - before
        sent = [c for c in changes(emu) if c[1] == path][logged:]
        ids = {c[3] for c in sent}
        told = ok or ("may have been applied" in g[0].get("error", "") and sent and sent[0][3] in g[0]["error"])
        res.check(made == 1 and len(sent) == (2 if ok else 1) and len(ids) == 1
                  and (g[0].get("rowcount") == 1) == ok and told,
                  f"INSERT INTO {table}, connection dropped after the change: "
                  + ("sent again with its id, one row" if ok else "may have been applied, with its id"),
                  f"{made} made, {len(sent)} sent, {json.dumps(g[0])}")
    control(emu, "control?fault=reset&count=1&path=/v1/notifications/webhooks")
    before = len(control(emu, "created"))
    g = run_steps(odbc, [step("INSERT INTO Webhooks (Url, EventTypes) VALUES ('https://g.example/', ?)", HOOK_EVENTS),
                         step("SELECT COUNT(*) FROM Webhooks WHERE Url = 'https://g.example/'")])
    posts = [e for e in changes(emu) if e[1] == "/v1/notifications/webhooks" and e[2]["url"] == "https://g.example/"]
    made = len(control(emu, "created")) - before
    res.check(made == 1 and g[1].get("rows") == [["1"]], "a connection reset mid-change: one object held",
              f"{made} made, {json.dumps(g)}")
    res.check(len({p[3] for p in posts}) == 1, "every send of that change carries the same PayPal-Request-Id",
              json.dumps(posts))
    res.check("error" in g[0] or g[0].get("rowcount") == 1, "the reset either reaches the application or the resend "
              "completes the one change", json.dumps(g[0]))

    # PayPal's idempotency as the emulator keeps it: a repeated id makes nothing new.
    token = None
    ctx = ssl.create_default_context(cafile=emu.ca)
    req = urllib.request.Request(f"{emu.base_url}/v1/oauth2/token", data=b"grant_type=client_credentials",
                                 headers={"Authorization": "Basic ZGVtby1jbGllbnQ6ZGVtby1zZWNyZXQ="})
    with urllib.request.urlopen(req, context=ctx) as r:
        token = json.loads(r.read())["access_token"]
    # Only where the published description declares the header.
    for path, body, honoured in (("/v1/catalogs/products", {"name": "h", "type": "DIGITAL"}, True),
                                 ("/v1/notifications/webhooks", {"url": "https://h.example/",
                                                                 "event_types": [{"name": "X"}]}, False)):
        replies = []
        for _ in range(2):
            req = urllib.request.Request(f"{emu.base_url}{path}", method="POST", data=json.dumps(body).encode(),
                                         headers={"Authorization": "Bearer " + token,
                                                  "Content-Type": "application/json",
                                                  "PayPal-Request-Id": "same-id-1"})
            with urllib.request.urlopen(req, context=ctx) as r:
                replies.append((r.status, json.loads(r.read())["id"]))
        res.check((replies[0] == replies[1]) == honoured and replies[0][0] == 201,
                  f"{path}: a repeated PayPal-Request-Id " + ("answers the first reply" if honoured else "is ignored"),
                  str(replies))

    # ---- parameters of every Python type, executemany with an array
    control(emu, "control?clear_log=1")
    g = run_steps(odbc, [
        step("SELECT Id FROM CreditCards WHERE StartTime >= ? AND EndTime <= ? AND MerchantId = ?",
             {"ts": "2000-01-02T03:04:05"}, {"date": "2099-01-01"}, "merchant-1"),
        step("SELECT Name FROM Plans WHERE PaymentPreferencesPaymentFailureThreshold = ? AND Name = ?", 3, "Plan ü"),
        step("SELECT Name FROM Plans WHERE PaymentPreferencesSetupFeeValue = ? AND Name = ?", 1.5, "Plan ü"),
        step("SELECT Name FROM Plans WHERE PaymentPreferencesAutoBillOutstanding = ? AND Name = ?", True, "Plan ü"),
        step("SELECT Name FROM Plans WHERE Name = ? OR Name = ?", None, {"bytes": "Plan"}),
        step("SELECT Name FROM Plans WHERE PaymentPreferencesPaymentFailureThreshold = ? AND Name = ?", 2 ** 40, "Plan ü"),
        step("INSERT INTO Webhooks (Url, EventTypes) VALUES (?, ?)",
             ["https://m.example/1", HOOK_EVENTS], ["https://m.example/2", HOOK_EVENTS],
             ["https://m.example/3", HOOK_EVENTS], many=True),
        step("INSERT INTO Webhooks (Url, EventTypes) VALUES (?, ?)",
             ["https://n.example/1", HOOK_EVENTS], ["https://n.example/2", "not json"],
             ["https://n.example/3", HOOK_EVENTS], many=True),
        step("INSERT INTO Webhooks (Url, EventTypes) VALUES (?, ?)", "é" * 256, HOOK_EVENTS),
    ])
    gets = [e for e in emu.requests() if e["path"] == "/v1/vault/credit-cards"]
    res.check("error" not in g[0] and gets and "start_time=2000-01-02T03%3A04%3A05Z" in gets[-1]["query"],
              "datetime and date parameters", json.dumps(g[0]) + str(gets[-1:]))
    for i, what in ((1, "int"), (2, "float"), (3, "bool"), (4, "None and bytes")):
        res.check("error" not in g[i], f"a {what} parameter", json.dumps(g[i]))
    res.check(g[1].get("rows") == [["Plan ü"]], "int parameter matches", json.dumps(g[1]))
    res.check(g[3].get("rows") == [["Plan ü"]], "bool parameter matches", json.dumps(g[3]))
    res.check(g[5].get("rows") == [] or "22003" in g[5].get("error", ""), "a big integer parameter", json.dumps(g[5]))
    posts = [e for e in changes(emu) if e[0] == "POST"]
    urls = [p[2]["url"] for p in posts]
    res.check(urls[:3] == ["https://m.example/1", "https://m.example/2", "https://m.example/3"] and
              len({p[3] for p in posts[:3]}) == 3, "executemany: three POSTs, three request ids", json.dumps(urls))
    res.check("error" in g[7] and "Failed extracting JSON Array" in g[7]["error"] and
              "https://n.example/3" not in urls and "https://n.example/1" in urls,
              "executemany stops at the failing row", json.dumps(g[7]) + json.dumps(urls))
    res.check(g[8].get("rowcount") == 1 and posts[-1][2]["url"] == "é" * 256,
              "256 non-ASCII characters fit a column of 256", json.dumps(g[8]) + " " + str(len(posts[-1][2]["url"])))

    # ---- INSERT ... SELECT from the same table reads its source first
    g = run_steps(odbc, [
        step("INSERT INTO Webhooks (Url, EventTypes) SELECT Url || '/copy', EventTypes FROM Webhooks "
             "WHERE Url LIKE 'https://m.example/%'"),
        step("SELECT Url FROM Webhooks WHERE Url LIKE 'https://m.example/%' ORDER BY Url"),
    ])
    res.check(g[0].get("rowcount") == 3, "INSERT ... SELECT from the same table: one row per source row",
              json.dumps(g[0]))
    res.check(len(g[1].get("rows") or []) == 6, "the copies are not copied again", json.dumps(g[1]))

    # ---- SET values that read the row, and sub-queries in SET
    control(emu, "control?clear_log=1")
    g = run_steps(odbc, [
        step("UPDATE Webhooks SET Url = Url || '-v2' WHERE Url = 'https://m.example/1'"),
        step("UPDATE Webhooks SET Url = (SELECT Url FROM Webhooks WHERE Url = 'https://m.example/2') "
             "WHERE Url = 'https://m.example/3'"),
        step("UPDATE Webhooks SET Url = (SELECT Url FROM Webhooks WHERE Url LIKE 'https://m.example/%') "
             "WHERE Url = 'https://m.example/2'"),
        step("UPDATE Webhooks SET Url = Url || ? WHERE Url = 'https://m.example/2'", "-v3"),
    ])
    patches = [e[2] for e in changes(emu) if e[0] == "PATCH"]
    res.check(g[0].get("rowcount") == 1 and patches[:1] == [[{"op": "replace", "path": "/url",
                                                              "value": "https://m.example/1-v2"}]],
              "a SET value computed from the row it changes", json.dumps(g[0]) + json.dumps(patches))
    res.check(g[1].get("rowcount") == 1 and len(patches) > 1 and patches[1][0]["value"] == "https://m.example/2",
              "a SET value from a sub-query", json.dumps(g[1]))
    res.check("Update sub query generated vector result" in g[2].get("error", "") and len(patches) == 2,
              "a sub-query of several rows is refused before any change", json.dumps(g[2]))
    res.check("a parameter in a SET value that reads the row" in g[3].get("error", ""),
              "a marker in a SET value that reads the row is refused at prepare", json.dumps(g[3]))

    # ---- a searched DELETE over more than one page: the keyset is read whole
    # first, so deleting rows never shifts a page still to be read
    cards = [["4417119669820%03d" % i, "visa", "12", "2031", "Bulk"] for i in range(45)]
    g = run_steps(odbc, [
        step("INSERT INTO CreditCards (Number, Type, ExpireMonth, ExpireYear, FirstName) VALUES (?, ?, ?, ?, ?)",
             *cards, many=True),
        step("DELETE FROM CreditCards WHERE FirstName = 'Bulk' AND " + TIMES),
        step("SELECT COUNT(*) FROM CreditCards WHERE FirstName = 'Bulk' AND " + TIMES),
    ])
    res.check(g[1].get("rowcount") == 45 and g[2].get("rows") == [["0"]],
              "a DELETE of 45 rows read in pages of 20 deletes every one", json.dumps(g))

    # ---- UPDATE and DELETE ... WHERE CURRENT OF a named cursor on the same
    # connection: one PATCH or DELETE on the current row's id
    g = run_steps(odbc, [step("INSERT INTO Webhooks (Url, EventTypes) VALUES (?, ?)", "https://pos.example/%d" % i,
                              HOOK_EVENTS) for i in (1, 2, 3)]
                  + [step("SELECT Id FROM Webhooks WHERE Url LIKE 'https://pos.example/%' ORDER BY Url")])
    ids = [r[0] for r in g[-1].get("rows") or []]
    control(emu, "control?clear_log=1")
    r = odbc.run(["/usr/bin/python3", "-c", POSITIONED], timeout=120)
    out = r.stdout.split()
    res.check(out == ["1", "1", "34000", "24000", "0", "1"], "positioned changes: row counts and refusals", r.stdout + r.stderr)
    got = [(m, p, b) for m, p, b, _ in changes(emu)]
    res.check(len(ids) == 3 and got == [("PATCH", "/v1/notifications/webhooks/" + ids[0],
                                         [{"op": "replace", "path": "/url", "value": "https://pos.example/new"}]),
                                        ("DELETE", "/v1/notifications/webhooks/" + ids[1], None),
                                        ("DELETE", "/v1/notifications/webhooks/" + ids[2], None)],
              "positioned changes reach the current rows' ids", json.dumps([ids, got]))

    # ---- data at execution from C
    dsn = f"DSN=CVPAYPAL"
    control(emu, "control?clear_log=1")
    r = odbc.run([os.path.join(args.build, "tests", "integration", "data_at_exec"), dsn], timeout=120)
    print(r.stdout)
    res.check(r.returncode == 0, "data at execution: the C program's checks", r.stdout + r.stderr)
    bodies = [e[2] for e in changes(emu) if e[0] == "POST"]
    res.check(bodies[:2] == [{"url": "https://dae.example/one", "event_types": [{"name": "A.ONE"}]},
                             {"url": "https://dae.example/two", "event_types": [{"name": "A.TWO"}]}],
              "data at execution: both executions sent their own pieces", json.dumps(bodies))
    res.check(len(bodies) >= 4 and bodies[2]["url"] == "éééé" and bodies[3]["url"] == "\U0001F600abc",
              "text at its exact size arrives intact", json.dumps(bodies[2:]))
    arrays = [b["url"] for b in bodies if b["url"].startswith("https://arr.example/")]
    res.check(arrays == ["https://arr.example/%d" % i for i in (1, 4, 5, 6)],
              "parameter arrays: the rows before a failure are sent once, none after it", json.dumps(arrays))

    # ---- markers the keyset and SET queries must carry: a LIKE pattern, a
    # sub-query's (nested, GROUP BY, HAVING); a SET value whose sub-query
    # refers to the row is read with the row
    g = run_steps(odbc, [step("INSERT INTO Webhooks (Url, EventTypes) VALUES (?, ?)", "https://mk.example/%d" % i,
                              HOOK_EVENTS) for i in (1, 2, 3)] + [
        step("UPDATE Webhooks SET Url = Url || 'u' WHERE Url IN (SELECT w.Url FROM Webhooks w WHERE w.Url = ?) "
             "AND Url LIKE ?", "https://mk.example/1", "https://mk.example/%"),
        step("UPDATE Webhooks SET Url = (SELECT MIN(w.Url) FROM Webhooks w WHERE w.Url LIKE ? "
             "GROUP BY w.EventTypes HAVING COUNT(*) < ?) || 'm' WHERE Url = ?",
             "https://mk.example/2%", 50, "https://mk.example/2"),
        step("UPDATE Webhooks SET Url = Url || (SELECT MIN(w.Url) FROM Webhooks w WHERE w.Id = Webhooks.Id) "
             "WHERE Url = 'https://mk.example/3'"),
        step("UPDATE Webhooks SET Url = Url || (SELECT MIN(w.Url) FROM Webhooks w WHERE w.Id = Webhooks.Id "
             "AND w.Url LIKE ?) WHERE Url LIKE 'https://mk.example/3%'", "https://%"),
        step("DELETE FROM Webhooks WHERE Url = (SELECT MAX(w.Url) FROM Webhooks w WHERE w.Url LIKE ?) AND Url LIKE ?",
             "https://mk.example/2%", "https://mk.%"),
        step("UPDATE Webhooks SET Url = Url || 'e' WHERE Url IN (SELECT w.Url FROM Webhooks w "
             "WHERE w.Url LIKE 'https://mk.example/1u!%' ESCAPE ? OR w.Url LIKE 'https://mk.example/1u%')", "!"),
        step("SELECT Url FROM Webhooks WHERE Url LIKE 'https://mk.example/%' ORDER BY Url"),
    ])
    for i, what in ((3, "an IN sub-query's marker and a LIKE pattern marker"),
                    (4, "a SET sub-query's markers in WHERE, GROUP BY and HAVING"),
                    (5, "a SET value whose sub-query refers to the row"),
                    (7, "a scalar sub-query's marker in a searched DELETE"),
                    (8, "a sub-query's marker used only as a LIKE escape")):
        res.check(g[i].get("rowcount") == 1, f"searched change with {what}: one row", json.dumps(g[i]))
    res.check("HYC00" in g[6].get("error", ""), "a marker in a SET sub-query that refers to the row: HYC00",
              json.dumps(g[6]))
    res.check(g[9].get("rows") == [["https://mk.example/1ue"], ["https://mk.example/3https://mk.example/3"]],
              "the changed rows read back", json.dumps(g[9]))

res.finish()
