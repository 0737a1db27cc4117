#!/usr/bin/python3
"""bench/report's statistics, case by case: medians, the rounds' ratios, pairs' differences, sums of
medians, verdicts against targets, the numbers as shown; its reading of raw results; and whole reports
of two raw files, which must come out byte for byte as committed beside them:
  raw-progress-run.txt     a real run of 7 rounds on both corpora with the progress window and a
                           baseline, no peers; RESULTS-progress-run.md is what the report in bash made
  raw-every-section.txt    made up: 4 rounds (even counts), every launcher, peer, floor, window and a
                           profile, so that every section and finding is written; RESULTS-every-section.md
                           is what the report in bash made, but for one ratio that it rounded twice (it
                           wrote 1.1295016 as 1.1295, then 1.129; it is 1.130)
  report_test.py [unittest options]"""

import importlib.machinery
import math
import os
import subprocess
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPORT = os.path.join(HERE, "..", "..", "bench", "report")
# bench/report has no .py suffix: loaded by its path into a module of its own.
report = types.ModuleType("bench_report")
report.__file__ = REPORT
importlib.machinery.SourceFileLoader("bench_report", REPORT).exec_module(report)


class Statistics(unittest.TestCase):
    def test_median(self):
        for values, want in [
            ([5.0], 5.0),
            ([3.0, 1.0, 2.0], 2.0),
            ([4.0, 1.0, 3.0, 2.0], 2.5),
            ([10.0, 10.0, 1e9], 10.0),  # one outlier moves it nowhere
            ([-2.0, 2.0], 0.0),
            ([123456.5, 123457.0], 123456.75),  # exact: no rounding to six digits on the way
        ]:
            with self.subTest(values=values):
                self.assertEqual(report.median(values), want)
        with self.assertRaises(report.ReportError):
            report.median([])

    def test_per_round(self):
        # Each round's value against the same round's others, then the median: a machine that slows
        # down from round to round moves both sides alike.
        for sample, against, want in [
            ([100.0], [[50.0]], "2.00"),
            ([100.0, 200.0, 400.0], [[50.0, 100.0, 200.0]], "2.00"),
            ([100.0, 200.0, 400.0], [[25.0, 50.0, 100.0], [25.0, 50.0, 100.0]], "2.00"),  # against a sum
            ([10.0, 30.0], [[10.0, 10.0]], "2.00"),  # an even count: the mean of the two middle ratios
            ([1.0, 2.0, 3.0], [[3.0, 3.0, 3.0]], "0.67"),
            ([100.0, 1000.0, 10.0], [[100.0, 100.0, 100.0]], "1.00"),  # the medians' ratio would be 1.00 too, by luck
            ([110.0, 130.0, 150.0], [[100.0, 120.0, 140.0]], "1.08"),  # the rounds' ratios 1.10, 1.08, 1.07
            ([1.0, 1.0, 1.0], [[0.0, 0.0, 0.0]], "inf"),
        ]:
            with self.subTest(sample=sample, against=against):
                self.assertEqual(report.per_round(sample, *against), want)
        with self.assertRaises(report.ReportError):
            report.per_round([1.0, 2.0], [1.0])

    def test_paired(self):
        for a, b, op, want in [
            ([10.0, 20.0, 30.0], [1.0, 2.0, 3.0], "-", (18.0, 9.0, 27.0)),
            ([10.0, 20.0, 30.0, 40.0], [10.0, 10.0, 10.0, 10.0], "-", (15.0, 0.0, 30.0)),
            ([10.0, 20.0, 30.0], [10.0, 10.0, 10.0], "/", (2.0, 1.0, 3.0)),
            ([5.0, 5.0], [7.0, 3.0], "-", (0.0, -2.0, 2.0)),
        ]:
            with self.subTest(a=a, b=b, op=op):
                self.assertEqual(report.paired(a, b, op), want)
        with self.assertRaises(report.ReportError):
            report.paired([1.0], [1.0, 2.0])

    def test_sum_of_medians_to_a_tenth(self):
        r = results({"sample.a": "1.0 2.0 1.5", "sample.b": "2.25", "sample.c": "10 30"})
        for names, want in [(("a",), "1.5"), (("a", "b"), "3.8"), (("a", "b", "c"), "23.8"), (("c",), "20.0")]:
            with self.subTest(names=names):
                self.assertEqual(r.sum_medians(*names), want)

    def test_verdicts(self):
        for value, target, want in [
            ("1.10", "<= 1.10", "met"),
            ("1.11", "<= 1.10", "**missed**"),
            ("0.95", ">= 0.95", "met"),
            ("0.949", ">= 0.95", "**missed**"),
            ("1.005", "<= 1.005", "met"),
            ("260608", "<= 262144", "met"),
            ("262145", "<= 262144", "**missed**"),
            (2.0, "< 2.5", "met"),
            ("inf", "<= 1.10", "**missed**"),  # the bash report took inf for 0 and called it met
            ("nan", "<= 1.10", "**missed**"),
            ("nan", ">= 0.95", "**missed**"),
        ]:
            with self.subTest(value=value, target=target):
                self.assertEqual(report.verdict(value, target), want)

    def test_shown_targets(self):
        for target, want in [("<= 1.10", "≤ 1.10"), (">= 0.95", "≥ 0.95"), ("< 2", "< 2")]:
            with self.subTest(target=target):
                self.assertEqual(report.shown(target), want)

    def test_numbers_as_shown(self):
        for function, value, want in [
            (report.ms, 247912.3, "247.9"),
            (report.ms, 1050.0, "1.1"),  # printf's rounding of the double nearest 1.05
            (report.ms, "29700", "29.7"),
            (report.mib, 33554432, "32.0"),
            (report.kib_mib, 12800, "12.5"),
            (lambda v: report.fixed(v, 2), 0.125, "0.12"),  # half to even, as printf rounds
            (lambda v: report.fixed(v, 0), 2.5, "2"),
            (lambda v: report.fixed(v, 4), 1.00499, "1.0050"),
            (report.fixed, 2 / 3, "0.667"),
            (report.fixed, math.inf, "inf"),
        ]:
            with self.subTest(value=value, want=want):
                self.assertEqual(function(value), want)

    def test_division_by_nothing(self):
        for a, b, want in [(1.0, 0.0, math.inf), (-1.0, 0.0, -math.inf), (6.0, 3.0, 2.0)]:
            with self.subTest(a=a, b=b):
                self.assertEqual(report.div(a, b), want)
        self.assertTrue(math.isnan(report.div(0.0, 0.0)))


def results(raw):
    raw = {"format": report.RAW_FORMAT, "rounds": "1", "corpora": "corpus", "peers": "", "window_logs": "",
           "baseline_commit": "", "caxa_version": "", "exit_code": "37", "main": "main.exe",
           "default_window_log": "25", **raw}
    return report.Results(raw, "test")


class RawResults(unittest.TestCase):
    def test_reading(self):
        for text, want in [
            ("a\t1\nb\ttwo words\n", {"a": "1", "b": "two words"}),
            ("a\t1\na\t2\n", {"a": "1\n2"}),  # a key again adds a line
            ("\ta\t\t1\t\n", {"a": "1"}),  # tabs around key and value are not theirs
            ("a\tx\ty\n", {"a": "x\ty"}),
            ("a\n", {"a": ""}),
            ("a\t1\nb\t2", {"a": "1"}),  # a last line without its newline was never written whole
            ("\n\na\t1\n", {"a": "1"}),
        ]:
            with self.subTest(text=text):
                self.assertEqual(report.read_raw(text), want)

    def test_refusals(self):
        for raw, message in [
            ({"format": "something else"}, "is not a file of bench/measure's raw results"),
            ({"sample.x": "1 two 3"}, "holds a value that is not a number"),
        ]:
            with self.subTest(raw=raw):
                with self.assertRaisesRegex(report.ReportError, message):
                    results(raw)
        with self.assertRaisesRegex(report.ReportError, "no rounds in test"):
            report.Results({"format": report.RAW_FORMAT}, "test")
        with self.assertRaisesRegex(report.ReportError, "no sample missing in test"):
            results({}).median("missing")

    def test_unpackers(self):
        for raw, want in [
            ({}, ["launcher"]),
            ({"baseline_commit": "abc", "peers": "nsis caxa"}, ["launcher", "baseline", "nsis", "caxa"]),
            ({"quick": "1"}, ["launcher", "quick"]),  # raw results from before there were several
            ({"quick": "1", "settings_launchers": "parallel"}, ["launcher", "parallel"]),
            ({"settings_launchers": ""}, ["launcher"]),
        ]:
            with self.subTest(raw=raw):
                self.assertEqual(results(raw).unpackers, want)

    def test_excerpt(self):
        lines = ["# R", "## The start-up targets", "a", "## Every launcher", "b", "## Start-up against the peers", "c"]
        self.assertEqual(report.targets_excerpt(lines), lines[1:5])
        self.assertEqual(report.targets_excerpt(["## The start-up targets", "a", "b"]), ["## The start-up targets", "a"])
        self.assertEqual(report.targets_excerpt(["# R"]), [])


class WholeReports(unittest.TestCase):
    def test_reports_as_committed(self):
        for name in ("progress-run", "every-section"):
            with self.subTest(name=name), tempfile.TemporaryDirectory() as work:
                results_file = os.path.join(work, "RESULTS.md")
                env = dict(os.environ, TARVOS_BENCH_RESULTS=results_file)
                ran = subprocess.run([REPORT, os.path.join(HERE, f"raw-{name}.txt")], env=env,
                                     capture_output=True, check=False)
                self.assertEqual(ran.returncode, 0, ran.stderr.decode())
                with open(results_file, "rb") as got, open(os.path.join(HERE, f"RESULTS-{name}.md"), "rb") as want:
                    self.assertEqual(got.read().decode(), want.read().decode())
                self.assertTrue(ran.stdout.startswith(b"## The start-up targets\n"))
                self.assertIn(b"bench: report written to", ran.stderr)

    def test_refused_files(self):
        with tempfile.TemporaryDirectory() as work:
            env = dict(os.environ, TARVOS_BENCH_RESULTS=os.path.join(work, "RESULTS.md"))
            wrong = os.path.join(work, "wrong.txt")
            with open(wrong, "w") as f:
                f.write("format\tsomething else\n")
            for args, message in [
                ([os.path.join(work, "none.txt")], "no raw results at"),
                ([wrong], "is not a file of bench/measure's raw results"),
                (["a", "b"], "usage: bench/report [RAW]"),
            ]:
                with self.subTest(args=args):
                    ran = subprocess.run([REPORT, *args], env=env, capture_output=True, check=False)
                    self.assertEqual(ran.returncode, 1)
                    self.assertIn(message, ran.stderr.decode())
                    self.assertFalse(os.path.exists(os.path.join(work, "RESULTS.md")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
