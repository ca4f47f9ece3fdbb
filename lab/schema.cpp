// The lab's schema, one migration per version. A migration once landed is
// never edited: a server that has it would not run it again.
#include "schema.h"

namespace velumar::lab {

namespace {

// Roles are the cluster's, not the database's: made once, kept by every
// later version.
constexpr const char* kRoles = R"sql(
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velumar_admin') THEN
    CREATE ROLE velumar_admin NOLOGIN CREATEROLE;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velumar_teacher') THEN
    CREATE ROLE velumar_teacher NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velumar_pc') THEN
    CREATE ROLE velumar_pc NOLOGIN;
  END IF;
END
$$;
)sql";

// Version 1. Everything is owned by velumar_admin, so that the functions a PC
// calls run with no more than the lab's own rights. A PC's role has no right
// on any table: it only calls the functions, which find its computer by the
// role it logged in as.
constexpr const char* kVersion1 = R"sql(
CREATE SCHEMA velumar AUTHORIZATION velumar_admin;
DO $$
BEGIN
  EXECUTE format('REVOKE CONNECT, TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO velumar_admin, velumar_teacher, velumar_pc',
                 current_database());
END $$;
SET LOCAL ROLE velumar_admin;
SET LOCAL search_path = velumar, pg_temp;

CREATE TABLE schema_version (version integer NOT NULL);
INSERT INTO schema_version VALUES (0);

CREATE TABLE settings (
  one boolean PRIMARY KEY DEFAULT true CHECK (one),
  -- A PC not heard from for this long no longer holds its tests: another PC
  -- may continue them.
  lease_seconds integer NOT NULL DEFAULT 30 CHECK (lease_seconds BETWEEN 1 AND 3600)
);
INSERT INTO settings DEFAULT VALUES;

CREATE TABLE computers (
  name text PRIMARY KEY CHECK (name ~ '^[a-z0-9][a-z0-9-]{0,39}$'),
  role name NOT NULL UNIQUE,
  added_at timestamptz NOT NULL DEFAULT now(),
  joined_at timestamptz,
  last_seen timestamptz
);

-- Every version of a test ever published, by its fingerprint: a test begun
-- on one version continues on it after the teacher publishes another.
CREATE TABLE test_versions (
  fingerprint text PRIMARY KEY CHECK (fingerprint ~ '^[0-9a-f]{64}$'),
  name text NOT NULL,
  bytes bytea NOT NULL CHECK (octet_length(bytes) <= 4194304),
  first_published timestamptz NOT NULL DEFAULT now(),
  CHECK (fingerprint = encode(sha256(bytes), 'hex'))
);

-- The class's list: one current version per name.
CREATE TABLE tests (
  name text PRIMARY KEY
    CHECK (name <> '' AND octet_length(name) <= 255 AND name !~ '[/\x01-\x1f]' AND name !~ '^\.'),
  fingerprint text NOT NULL REFERENCES test_versions,
  published_at timestamptz NOT NULL DEFAULT now(),
  published_by name NOT NULL DEFAULT session_user
);

-- One row per attempt: who holds it (computer, epoch), the last state the
-- lab has of it, its begin for the deadline. The epoch grows whenever another
-- PC takes the test over; a write under an older epoch is refused.
CREATE TABLE attempts (
  id bigserial PRIMARY KEY,
  account text NOT NULL CHECK (account <> '' AND octet_length(account) <= 256),
  test_name text NOT NULL CHECK (test_name <> '' AND octet_length(test_name) <= 255),
  number integer NOT NULL CHECK (number > 0),
  fingerprint text NOT NULL CHECK (fingerprint ~ '^[0-9a-f]{64}$'),
  begun_at timestamptz NOT NULL,
  begun_on text NOT NULL REFERENCES computers,
  computer text NOT NULL REFERENCES computers,
  epoch bigint NOT NULL DEFAULT 1,
  held boolean NOT NULL DEFAULT true,
  seq bigint NOT NULL DEFAULT 0,
  state bytea CHECK (octet_length(state) <= 65536),
  saved_at timestamptz,
  finished_at timestamptz,
  UNIQUE (account, test_name, number)
);
CREATE UNIQUE INDEX attempts_one_live ON attempts (account, test_name) WHERE finished_at IS NULL;
CREATE INDEX attempts_running ON attempts (computer) WHERE finished_at IS NULL;

-- Journal records and log lines, each once by its key. Nobody changes or
-- deletes them: the trigger below refuses it even to the owner.
CREATE TABLE records (
  id bigserial PRIMARY KEY,
  computer text NOT NULL,
  key text NOT NULL CHECK (key <> '' AND octet_length(key) <= 200),
  kind text NOT NULL CHECK (kind IN ('journal', 'log')),
  attempt_id bigint REFERENCES attempts,
  line bytea NOT NULL CHECK (octet_length(line) <= 65536),
  added_at timestamptz NOT NULL DEFAULT now(),
  added_by name NOT NULL DEFAULT session_user,
  UNIQUE (computer, key)
);
CREATE UNIQUE INDEX records_one_per_attempt ON records (attempt_id, kind) WHERE attempt_id IS NOT NULL;

CREATE FUNCTION records_append_only() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION 'the journal is never changed' USING ERRCODE = 'VLRO0';
END $$;
CREATE TRIGGER records_append_only BEFORE UPDATE OR DELETE ON records
  FOR EACH ROW EXECUTE FUNCTION records_append_only();
CREATE TRIGGER records_no_truncate BEFORE TRUNCATE ON records
  FOR EACH STATEMENT EXECUTE FUNCTION records_append_only();

-- The teacher's window and the PCs' lists wake on these.
CREATE FUNCTION notify_record() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('velumar_records', NEW.id::text);
  RETURN NULL;
END $$;
CREATE TRIGGER records_notify AFTER INSERT ON records
  FOR EACH ROW EXECUTE FUNCTION notify_record();
CREATE FUNCTION notify_tests() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('velumar_tests', '');
  RETURN NULL;
END $$;
CREATE TRIGGER tests_notify AFTER INSERT OR UPDATE OR DELETE ON tests
  FOR EACH STATEMENT EXECUTE FUNCTION notify_tests();
CREATE FUNCTION notify_attempt() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('velumar_attempts', NEW.id::text);
  RETURN NULL;
END $$;
CREATE TRIGGER attempts_notify AFTER INSERT OR UPDATE OF computer, epoch, held, finished_at ON attempts
  FOR EACH ROW EXECUTE FUNCTION notify_attempt();

-- The computer of the role that logged in; nothing for any other role.
CREATE FUNCTION my_computer() RETURNS text LANGUAGE plpgsql SECURITY DEFINER
SET search_path = velumar, pg_temp AS $$
DECLARE me text;
BEGIN
  UPDATE computers SET last_seen = now() WHERE role = session_user RETURNING name INTO me;
  IF me IS NULL THEN
    RAISE EXCEPTION 'no computer of the lab logs in as %', session_user USING ERRCODE = 'VLUNK';
  END IF;
  RETURN me;
END $$;

CREATE FUNCTION heartbeat() RETURNS timestamptz LANGUAGE plpgsql SECURITY DEFINER
SET search_path = velumar, pg_temp AS $$
BEGIN
  PERFORM my_computer();
  RETURN now();
END $$;

-- The PC says it has joined: the moment is shown by status.
CREATE FUNCTION joined() RETURNS text LANGUAGE plpgsql SECURITY DEFINER
SET search_path = velumar, pg_temp AS $$
DECLARE me text := my_computer();
BEGIN
  UPDATE computers SET joined_at = now() WHERE name = me;
  RETURN me;
END $$;

CREATE FUNCTION published_tests()
RETURNS TABLE (name text, fingerprint text, published_at timestamptz)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
BEGIN
  PERFORM my_computer();
  RETURN QUERY SELECT t.name, t.fingerprint, t.published_at FROM tests t ORDER BY t.name;
END $$;

CREATE FUNCTION test_bytes(p_fingerprint text) RETURNS bytea LANGUAGE plpgsql SECURITY DEFINER
SET search_path = velumar, pg_temp AS $$
DECLARE b bytea;
BEGIN
  PERFORM my_computer();
  SELECT v.bytes INTO b FROM test_versions v WHERE v.fingerprint = p_fingerprint;
  IF b IS NULL THEN
    RAISE EXCEPTION 'no test of this fingerprint was published' USING ERRCODE = 'VLNOT';
  END IF;
  RETURN b;
END $$;

-- Claims the account's live test of this name for the calling PC: a new
-- attempt when there is none, the same one again on the PC that holds it,
-- or a takeover (the epoch grows) when its PC let it go or fell silent.
-- While another PC holds it and is heard from, the claim is refused.
CREATE FUNCTION claim_test(p_account text, p_test text, p_fingerprint text,
                           p_begun_at timestamptz DEFAULT NULL)
RETURNS TABLE (attempt_id bigint, number integer, epoch bigint, fingerprint text,
               begun_at timestamptz, seq bigint, state bytea, taken_from text, server_now timestamptz)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
#variable_conflict use_column
DECLARE
  me text := my_computer();
  a attempts;
  lease integer;
  holder_seen timestamptz;
  previous text;
BEGIN
  -- Claims of one account's test wait for each other, on every PC.
  PERFORM pg_advisory_xact_lock(hashtextextended(p_account || '/' || p_test, 0));
  SELECT * INTO a FROM attempts x
   WHERE x.account = p_account AND x.test_name = p_test AND x.finished_at IS NULL FOR UPDATE;
  IF FOUND THEN
    IF a.computer <> me THEN
      SELECT s.lease_seconds INTO lease FROM settings s;
      SELECT c.last_seen INTO holder_seen FROM computers c WHERE c.name = a.computer;
      IF a.held AND holder_seen > now() - make_interval(secs => lease) THEN
        RAISE EXCEPTION 'the test runs on %', a.computer
          USING ERRCODE = 'VLBSY', DETAIL = a.computer;
      END IF;
      previous := a.computer;
      UPDATE attempts x SET computer = me, epoch = x.epoch + 1, held = true
       WHERE x.id = a.id RETURNING * INTO a;
    ELSIF NOT a.held THEN
      UPDATE attempts x SET held = true WHERE x.id = a.id RETURNING * INTO a;
    END IF;
  ELSE
    IF p_fingerprint IS NULL OR p_fingerprint !~ '^[0-9a-f]{64}$' THEN
      RAISE EXCEPTION 'a new attempt needs the fingerprint of its test' USING ERRCODE = 'VLINV';
    END IF;
    INSERT INTO attempts (account, test_name, number, fingerprint, begun_at, begun_on, computer)
    VALUES (p_account, p_test,
            coalesce((SELECT max(x.number) FROM attempts x
                       WHERE x.account = p_account AND x.test_name = p_test), 0) + 1,
            p_fingerprint, coalesce(p_begun_at, now()), me, me)
    RETURNING * INTO a;
  END IF;
  RETURN QUERY SELECT a.id, a.number, a.epoch, a.fingerprint, a.begun_at, a.seq, a.state, previous, now();
END $$;

-- The attempt, locked, when the calling PC holds it under this epoch.
CREATE FUNCTION held_attempt(p_attempt bigint, p_epoch bigint) RETURNS attempts
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
DECLARE
  me text := my_computer();
  a attempts;
BEGIN
  SELECT * INTO a FROM attempts x WHERE x.id = p_attempt FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'no such attempt' USING ERRCODE = 'VLNOT';
  END IF;
  IF a.computer <> me OR a.epoch <> p_epoch THEN
    RAISE EXCEPTION 'the test continued on %', a.computer USING ERRCODE = 'VLEPO', DETAIL = a.computer;
  END IF;
  RETURN a;
END $$;

-- Stores the state numbered p_seq. True when stored now; false when the lab
-- has it or a later one already (a retried write).
CREATE FUNCTION save_state(p_attempt bigint, p_epoch bigint, p_seq bigint, p_state bytea)
RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
DECLARE a attempts := held_attempt(p_attempt, p_epoch);
BEGIN
  IF a.finished_at IS NOT NULL THEN
    RAISE EXCEPTION 'the test has ended' USING ERRCODE = 'VLFIN';
  END IF;
  IF p_seq < a.seq THEN
    RETURN false;
  END IF;
  IF p_seq = a.seq THEN
    IF a.state IS NOT DISTINCT FROM p_state THEN
      RETURN false;
    END IF;
    RAISE EXCEPTION 'another state has this number' USING ERRCODE = 'VLCNF';
  END IF;
  UPDATE attempts x SET seq = p_seq, state = p_state, saved_at = now() WHERE x.id = a.id;
  RETURN true;
END $$;

-- The PC lets the test go (its pupil left): another PC may continue it at once.
CREATE FUNCTION release_test(p_attempt bigint, p_epoch bigint)
RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
DECLARE a attempts := held_attempt(p_attempt, p_epoch);
BEGIN
  UPDATE attempts x SET held = false WHERE x.id = a.id AND x.held;
  RETURN FOUND;
END $$;

-- Adds a journal record or a log line once by its key. A record of an
-- attempt needs the attempt's current epoch; its journal record ends it.
-- True when added now; false when this very record is there already.
CREATE FUNCTION add_record(p_key text, p_kind text, p_line bytea,
                           p_attempt bigint DEFAULT NULL, p_epoch bigint DEFAULT NULL)
RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
DECLARE
  me text := my_computer();
  old records;
  a attempts;
BEGIN
  IF p_key LIKE 'import:%' THEN
    RAISE EXCEPTION 'keys of imported records are not a PC''s' USING ERRCODE = 'VLINV';
  END IF;
  SELECT * INTO old FROM records r WHERE r.computer = me AND r.key = p_key;
  IF FOUND THEN
    IF old.line = p_line AND old.kind = p_kind AND old.attempt_id IS NOT DISTINCT FROM p_attempt THEN
      RETURN false;
    END IF;
    RAISE EXCEPTION 'another record has this key' USING ERRCODE = 'VLCNF';
  END IF;
  IF p_attempt IS NOT NULL THEN
    a := held_attempt(p_attempt, p_epoch);
    IF EXISTS (SELECT 1 FROM records r WHERE r.attempt_id = p_attempt AND r.kind = p_kind) THEN
      RAISE EXCEPTION 'the attempt has its % record', p_kind USING ERRCODE = 'VLCNF';
    END IF;
    IF p_kind = 'journal' THEN
      UPDATE attempts x SET finished_at = now(), held = false, state = NULL WHERE x.id = a.id;
    END IF;
  END IF;
  INSERT INTO records (computer, key, kind, attempt_id, line) VALUES (me, p_key, p_kind, p_attempt, p_line);
  RETURN true;
END $$;

-- The teacher publishes a test: its bytes once, its name on the list.
CREATE FUNCTION publish_test(p_name text, p_bytes bytea) RETURNS text LANGUAGE plpgsql
SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
DECLARE f text := encode(sha256(p_bytes), 'hex');
BEGIN
  INSERT INTO test_versions (fingerprint, name, bytes) VALUES (f, p_name, p_bytes)
    ON CONFLICT (fingerprint) DO NOTHING;
  INSERT INTO tests (name, fingerprint) VALUES (p_name, f)
    ON CONFLICT (name) DO UPDATE SET fingerprint = EXCLUDED.fingerprint,
                                     published_at = now(), published_by = session_user
    WHERE tests.fingerprint <> EXCLUDED.fingerprint;
  RETURN f;
END $$;

CREATE FUNCTION withdraw_test(p_name text) RETURNS boolean LANGUAGE plpgsql
SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
BEGIN
  DELETE FROM tests t WHERE t.name = p_name;
  RETURN FOUND;
END $$;

REVOKE ALL ON SCHEMA velumar FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA velumar FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA velumar FROM PUBLIC;
GRANT USAGE ON SCHEMA velumar TO velumar_pc, velumar_teacher;
GRANT EXECUTE ON FUNCTION heartbeat(), joined(), published_tests(), test_bytes(text),
  claim_test(text, text, text, timestamptz), save_state(bigint, bigint, bigint, bytea),
  release_test(bigint, bigint), add_record(text, text, bytea, bigint, bigint) TO velumar_pc;
GRANT SELECT ON ALL TABLES IN SCHEMA velumar TO velumar_teacher;
GRANT EXECUTE ON FUNCTION publish_test(text, bytea), withdraw_test(text) TO velumar_teacher;
)sql";

// Version 2: a record brought in from a class folder keeps its class's name,
// so that the teacher's window tells the classes apart as it did.
constexpr const char* kVersion2 = R"sql(
SET LOCAL ROLE velumar_admin;
SET LOCAL search_path = velumar, pg_temp;
ALTER TABLE records ADD COLUMN class_name text
  CHECK (class_name <> '' AND octet_length(class_name) <= 255);
)sql";

// Version 3: the teacher frees a pupil's live test from the PC that holds it,
// so that the pupil goes on at another PC at once. The epoch grows here, not
// at the next claim: from this moment the old PC's writes are refused exactly
// as after a takeover, and the next claim (from any PC) continues from the
// state the lab holds, with the same begin.
constexpr const char* kVersion3 = R"sql(
SET LOCAL ROLE velumar_admin;
SET LOCAL search_path = velumar, pg_temp;
CREATE FUNCTION free_test(p_account text, p_test text)
RETURNS TABLE (computer text, was_held boolean, epoch bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
#variable_conflict use_column
DECLARE a attempts;
BEGIN
  -- Waits for a claim of the same test in progress, as claims wait for each other.
  PERFORM pg_advisory_xact_lock(hashtextextended(p_account || '/' || p_test, 0));
  SELECT * INTO a FROM attempts x
   WHERE x.account = p_account AND x.test_name = p_test AND x.finished_at IS NULL FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'no live test of this account and name' USING ERRCODE = 'VLNOT';
  END IF;
  UPDATE attempts x SET epoch = x.epoch + 1, held = false WHERE x.id = a.id;
  RETURN QUERY SELECT a.computer, a.held, a.epoch + 1;
END $$;
REVOKE ALL ON FUNCTION free_test(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION free_test(text, text) TO velumar_teacher;
)sql";

// Version 4: a test held by another PC is never taken over by a claim,
// however long that PC has been silent. A PC cut off from the database looks
// exactly like one switched off, and its pupil goes on answering there; the
// test leaves it only when that PC lets it go, or when the teacher frees it
// (free_test fences the PC). The lease stays for status alone.
// A PC also makes no more than so many new attempts a minute: a PC whose
// root was taken cannot fill the lab with attempts of made-up accounts.
constexpr const char* kVersion4 = R"sql(
SET LOCAL ROLE velumar_admin;
SET LOCAL search_path = velumar, pg_temp;
ALTER TABLE settings ADD COLUMN new_attempts_per_minute integer NOT NULL DEFAULT 120
  CHECK (new_attempts_per_minute BETWEEN 1 AND 100000);
-- When the lab made the attempt: begun_at is the PC's to give.
ALTER TABLE attempts ADD COLUMN created_at timestamptz NOT NULL DEFAULT now();
CREATE INDEX attempts_created ON attempts (begun_on, created_at);

CREATE OR REPLACE FUNCTION claim_test(p_account text, p_test text, p_fingerprint text,
                                      p_begun_at timestamptz DEFAULT NULL)
RETURNS TABLE (attempt_id bigint, number integer, epoch bigint, fingerprint text,
               begun_at timestamptz, seq bigint, state bytea, taken_from text, server_now timestamptz)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
#variable_conflict use_column
DECLARE
  -- Locks this computer's row: its calls follow each other, so that the
  -- count of its new attempts below is exact.
  me text := my_computer();
  a attempts;
  s settings;
  holder_seen timestamptz;
  previous text;
BEGIN
  -- Claims of one account's test wait for each other, on every PC.
  PERFORM pg_advisory_xact_lock(hashtextextended(p_account || '/' || p_test, 0));
  SELECT * INTO s FROM settings;
  SELECT * INTO a FROM attempts x
   WHERE x.account = p_account AND x.test_name = p_test AND x.finished_at IS NULL FOR UPDATE;
  IF FOUND THEN
    IF a.computer <> me THEN
      IF a.held THEN
        -- Silent or not, that PC may still be running the test: HINT says
        -- which, for the PC's log.
        SELECT c.last_seen INTO holder_seen FROM computers c WHERE c.name = a.computer;
        RAISE EXCEPTION 'the test runs on %', a.computer
          USING ERRCODE = 'VLBSY', DETAIL = a.computer,
                HINT = CASE WHEN holder_seen IS NULL
                              OR holder_seen < now() - make_interval(secs => s.lease_seconds)
                            THEN 'silent' ELSE 'heard' END;
      END IF;
      previous := a.computer;
      UPDATE attempts x SET computer = me, epoch = x.epoch + 1, held = true
       WHERE x.id = a.id RETURNING * INTO a;
    ELSIF NOT a.held THEN
      UPDATE attempts x SET held = true WHERE x.id = a.id RETURNING * INTO a;
    END IF;
  ELSE
    IF p_fingerprint IS NULL OR p_fingerprint !~ '^[0-9a-f]{64}$' THEN
      RAISE EXCEPTION 'a new attempt needs the fingerprint of its test' USING ERRCODE = 'VLINV';
    END IF;
    IF (SELECT count(*) FROM attempts x
         WHERE x.begun_on = me AND x.created_at > now() - interval '1 minute')
       >= s.new_attempts_per_minute THEN
      RAISE EXCEPTION 'this computer began % tests in the last minute', s.new_attempts_per_minute
        USING ERRCODE = 'VLRAT';
    END IF;
    INSERT INTO attempts (account, test_name, number, fingerprint, begun_at, begun_on, computer)
    VALUES (p_account, p_test,
            coalesce((SELECT max(x.number) FROM attempts x
                       WHERE x.account = p_account AND x.test_name = p_test), 0) + 1,
            p_fingerprint, coalesce(p_begun_at, now()), me, me)
    RETURNING * INTO a;
  END IF;
  RETURN QUERY SELECT a.id, a.number, a.epoch, a.fingerprint, a.begun_at, a.seq, a.state, previous, now();
END $$;
)sql";

// Version 5: each PC tells, once it is back, what happened while it could not
// reach the lab, so that the teacher sees it in one place. Keyed by the PC
// and the outage's begin: a report sent again after a lost reply is the
// same row.
constexpr const char* kVersion5 = R"sql(
SET LOCAL ROLE velumar_admin;
SET LOCAL search_path = velumar, pg_temp;
CREATE TABLE outages (
  computer text NOT NULL REFERENCES computers,
  began_at timestamptz NOT NULL,
  ended_at timestamptz NOT NULL,
  refused_begins integer NOT NULL CHECK (refused_begins BETWEEN 0 AND 1000000),
  offline_tests integer NOT NULL CHECK (offline_tests BETWEEN 0 AND 1000000),
  reported_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (computer, began_at),
  CHECK (ended_at >= began_at)
);
CREATE FUNCTION report_outage(p_began timestamptz, p_ended timestamptz,
                              p_refused integer, p_offline integer)
RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = velumar, pg_temp AS $$
DECLARE me text := my_computer();
BEGIN
  INSERT INTO outages (computer, began_at, ended_at, refused_begins, offline_tests)
  VALUES (me, p_began, p_ended, p_refused, p_offline)
  ON CONFLICT (computer, began_at) DO NOTHING;
  RETURN FOUND;
END $$;
REVOKE ALL ON TABLE outages FROM PUBLIC;
REVOKE ALL ON FUNCTION report_outage(timestamptz, timestamptz, integer, integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION report_outage(timestamptz, timestamptz, integer, integer) TO velumar_pc;
GRANT SELECT ON TABLE outages TO velumar_teacher;
)sql";

}  // namespace

// Gives the SQL for the three group roles apart from the migrations, because a server can already
// have them when a new database on it has no schema yet. It has to run before version 1, which
// makes velumar_admin the owner of the schema and grants rights to all three, and every migration
// then switches to velumar_admin. Each role is looked up by name first, so running the text again
// creates nothing; a role that exists is left with the attributes it has. None of the three is
// created with LOGIN: the functions know a PC by session_user, the role it logged in as.
const char* RolesSql()
{
    // The pointer is to a string constant that lives as long as the program: the caller neither
    // frees it nor needs a copy.
    return kRoles;
}

// A migration's place in the list is its version: index 0 takes an empty database to version 1,
// index 4 takes version 4 to 5, so going from 2 to 4 needs indexes 2 and 3. Version 1 puts 0 into
// schema_version and no migration changes it, so whoever runs them must record the number reached.
// Each text must run inside a transaction: SET LOCAL has no effect outside one, and the tables and
// functions would then get another owner and miss the velumar schema. A new version goes at the
// end, and kSchemaVersion grows with it.
std::vector<const char*> Migrations()
{
    // Each version builds on those before it: 2 and 4 alter tables of version 1, 3 reads its
    // attempts, and 5 refers to its computers and calls my_computer. Version 4 replaces claim_test
    // under the same argument types, so PostgreSQL keeps its owner and grants and the text repeats
    // none; changing the arguments would make a second function with rights of its own. Versions 3
    // and 5 add new functions, which PUBLIC may execute by default, hence their REVOKE before the
    // GRANT. From version 4 on a claim no longer takes a held test from a silent PC, so free_test
    // of version 3 has to be there already.
    return {kVersion1, kVersion2, kVersion3, kVersion4, kVersion5};
}

}  // namespace velumar::lab
