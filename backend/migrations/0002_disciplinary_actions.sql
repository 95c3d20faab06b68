-- Decisions of the discipline board on an incident.

CREATE TABLE disciplinary_actions (
    id          INTEGER PRIMARY KEY,
    incident_id INTEGER NOT NULL REFERENCES incidents (id) ON DELETE CASCADE,
    decided_on  TEXT NOT NULL,
    action      TEXT NOT NULL,
    notes       TEXT,
    created_at  TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX actions_by_incident ON disciplinary_actions (incident_id);
