#!/usr/bin/python3
"""Checks outputs of kestrune --json against the schema file.

usage: validate_json.py SCHEMA DEF=FILE...

Each FILE must hold exactly one JSON document followed by a line end, valid against
the schema's $defs/DEF. Prints one line per problem; exits 1 when there is any.
"""
import json
import sys

import jsonschema


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    problems = 0
    for pair in argv[2:]:
        name, path = pair.split("=", 1)
        with open(path, "rb") as f:
            raw = f.read()
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as e:
            print(f"{path}: not UTF-8: {e}")
            problems += 1
            continue
        if not text.endswith("\n") or text.endswith("\n\n"):
            print(f"{path}: not one document ended by one line end: {text!r}")
            problems += 1
            continue
        try:
            document = json.loads(text)
        except json.JSONDecodeError as e:
            print(f"{path}: not JSON: {e}: {text!r}")
            problems += 1
            continue
        if name not in schema["$defs"]:
            print(f"{path}: the schema has no $defs/{name}")
            problems += 1
            continue
        validator = jsonschema.Draft202012Validator(
            {"$ref": f"#/$defs/{name}", "$defs": schema["$defs"]})
        for error in sorted(validator.iter_errors(document), key=str):
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{path} ({name}) at /{where}: {error.message}")
            problems += 1
        # The whole schema takes it too (its anyOf over every command).
        if not jsonschema.Draft202012Validator(schema).is_valid(document):
            print(f"{path} ({name}): not valid against the whole schema")
            problems += 1
    print(f"checked {len(argv) - 2} documents, {problems} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
