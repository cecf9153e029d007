-- Tables of the shared database that the guard post reads, for SQLite.
-- Yes/no fields are integers 0 and 1, so "not Deleted" reads the same as on the other engines.

CREATE TABLE Ankets (
    Code       INTEGER PRIMARY KEY,
    Card       TEXT,
    Foto       TEXT,
    TabN       TEXT,
    Name1      TEXT,
    Name2      TEXT,
    Name3      TEXT,
    PGuest     INTEGER NOT NULL DEFAULT 0 CHECK (PGuest IN (0, 1)),
    Firm       TEXT,
    Otdel      TEXT,
    Work       TEXT,
    PasportS   TEXT,
    PasportN   TEXT,
    TranspMark TEXT,
    TranspNum  TEXT,
    Mem1       TEXT,
    Deleted    INTEGER NOT NULL DEFAULT 0 CHECK (Deleted IN (0, 1)),
    UserPass   TEXT,
    Dostup     INTEGER
);
CREATE INDEX AnketsCard ON Ankets (Card);
-- The login reads only the users: a few rows of a table that may hold a million cardholders.
-- The condition is the login query's own, so the planner takes this index for it.
CREATE INDEX AnketsUsers ON Ankets (UserPass) WHERE UserPass<>'' AND NOT Deleted;

CREATE TABLE ListEvents (
    Code INTEGER PRIMARY KEY,
    Name TEXT
);

CREATE TABLE ListKPP (
    Code      INTEGER PRIMARY KEY,
    NumDevice INTEGER,
    Name      TEXT
);

CREATE TABLE ListPost (
    Code       INTEGER PRIMARY KEY,
    Name       TEXT,
    LoginParam TEXT
);

-- An assignment may name a checkpoint that is gone; the guard post joins with LEFT JOIN.
CREATE TABLE KPP4Post (
    Post INTEGER NOT NULL,
    KPP  INTEGER NOT NULL
);

CREATE TABLE Options (
    ServerIPAddr TEXT,
    ServerIPPort INTEGER
);
