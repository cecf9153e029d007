-- Tables of the shared database that the guard post reads, for PostgreSQL.
-- Load with: psql -d <database> -f schema-postgres.sql
-- Names are unquoted, so they fold to lower case and the guard post's queries find them as written.

CREATE TABLE Ankets (
    Code       integer PRIMARY KEY,
    Card       text,
    Foto       text,
    TabN       text,
    Name1      text,
    Name2      text,
    Name3      text,
    PGuest     boolean NOT NULL DEFAULT false,
    Firm       text,
    Otdel      text,
    Work       text,
    PasportS   text,
    PasportN   text,
    TranspMark text,
    TranspNum  text,
    Mem1       text,
    Deleted    boolean NOT NULL DEFAULT false,
    UserPass   text,
    Dostup     integer
);
CREATE INDEX AnketsCard ON Ankets (Card);
-- The login reads only the users: a few rows of a table that may hold a million cardholders.
-- The condition is the login query's own, so the planner takes this index for it.
CREATE INDEX AnketsUsers ON Ankets (UserPass) WHERE UserPass<>'' AND NOT Deleted;

CREATE TABLE ListEvents (
    Code integer PRIMARY KEY,
    Name text
);

CREATE TABLE ListKPP (
    Code      integer PRIMARY KEY,
    NumDevice integer,
    Name      text
);

CREATE TABLE ListPost (
    Code       integer PRIMARY KEY,
    Name       text,
    LoginParam text
);

-- An assignment may name a checkpoint that is gone; the guard post joins with LEFT JOIN.
CREATE TABLE KPP4Post (
    Post integer NOT NULL,
    KPP  integer NOT NULL
);

CREATE TABLE Options (
    ServerIPAddr text,
    ServerIPPort integer
);
