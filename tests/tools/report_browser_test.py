#!/usr/bin/env python3
"""The report page of a real run, rendered by headless Chromium.

    report_browser_test.py SAOPT_RUN EXAMPLES_DIR OUT_DIR

Runs saopt-run on the Rosen-Suzuki example (its analysis fails now and then),
writes the run's report, and has Chromium (Debian's `chromium`) load it twice:
once with a measuring script added, whose findings (script errors, the size of
every plot and of every mark, line and trace in it) Chromium's --dump-dom
returns, and once as it stands for a screenshot, kept as OUT_DIR/report.png.
Exits 77 (skipped) when Chromium is not installed.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# Runs after the page has loaded: errors of any script on the page, and what
# the plots look like once laid out.
MEASURE = r"""
<script>
window.addEventListener("load", function () {
  var out = {errors: window.__errors, plots: []};
  document.querySelectorAll("svg.plot").forEach(function (svg) {
    var box = svg.getBoundingClientRect();
    var plot = {id: svg.id, width: box.width, height: box.height, marks: {}, empty_marks: 0,
                lines: {}, short_paths: 0};
    svg.querySelectorAll("g.mark").forEach(function (g) {
      var kind = g.getAttribute("class").split(" ")[1];
      plot.marks[kind] = (plot.marks[kind] || 0) + 1;
      var b = g.getBoundingClientRect();
      if (!(b.width > 0 && b.height > 0)) plot.empty_marks += 1;
    });
    svg.querySelectorAll(".best-line, .trace, .tolerance, .boundary").forEach(function (e) {
      var kind = e.getAttribute("class");
      plot.lines[kind] = (plot.lines[kind] || 0) + 1;
      var length = e.getTotalLength ? e.getTotalLength() : 0;
      if (!(length > 1)) plot.short_paths += 1;
    });
    out.plots.push(plot);
  });
  var pre = document.createElement("pre");
  pre.id = "measurements";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
});
</script>
"""
CATCH = """<script>window.__errors = [];
window.addEventListener("error", function (e) { window.__errors.push(String(e.message)); });</script>
"""


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def browse(browser, profile, args, page):
    # A profile of its own and nothing that reaches the network, so that the
    # page shows what it holds by itself.
    cmd = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           f"--user-data-dir={profile}", "--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")
    return subprocess.run(cmd + args + ["file://" + page], capture_output=True, text=True,
                          timeout=120)


def journal_kinds(path):
    """What each evaluation of the journal is, as the page should mark it."""
    kinds, seen = {}, {}
    with open(path) as f:
        for line in f:
            r = json.loads(line)
            if r.get("type") == "design":
                seen[r["eval"]] = "interrupted"
            elif r.get("type") == "result":
                if r.get("interrupted"):
                    seen[r["eval"]] = "interrupted"
                elif not r["ok"]:
                    seen[r["eval"]] = "failed"
                else:
                    seen[r["eval"]] = "acceptable" if r["verdict"]["acceptable"] else "violated"
    for k in seen.values():
        kinds[k] = kinds.get(k, 0) + 1
    return kinds


def main(saopt_run, examples, out_dir):
    browser = chromium()
    if browser is None:
        print("SKIPPED: chromium is not installed (scripts/install-deps installs it)")
        return SKIP
    os.makedirs(out_dir, exist_ok=True)
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("check failed:", what)

    with tempfile.TemporaryDirectory() as tmp:
        shutil.copytree(os.path.join(examples, "rosen_suzuki"), os.path.join(tmp, "rs"))
        run = subprocess.run([saopt_run, "--quiet", os.path.join(tmp, "rs", "problem.toml")],
                             capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            return 1
        journal = os.path.join(tmp, "rs", "problem.journal.jsonl")
        page = os.path.join(out_dir, "report.html")
        made = subprocess.run([saopt_run, "report", journal, "-o", page], capture_output=True,
                              text=True, timeout=60)
        check(made.returncode == 0, "saopt-run report: " + made.stderr)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        check("http://" not in html.replace('xmlns="http://www.w3.org/2000/svg"', "") and
              "https://" not in html, "the page refers to nothing on the network")
        measured = os.path.join(out_dir, "report-measured.html")
        with open(measured, "w", encoding="utf-8") as f:
            f.write(html.replace("<head>", "<head>\n" + CATCH, 1).replace("</body>", MEASURE + "</body>"))

        dom = browse(browser, os.path.join(tmp, "profile-dom"),
                     ["--dump-dom", "--virtual-time-budget=5000"], measured)
        found = re.search(r'<pre id="measurements">(.*?)</pre>', dom.stdout, re.S)
        check(found is not None, "the measuring script ran: " + dom.stderr[-2000:])
        if found is not None:
            m = json.loads(found.group(1).replace("&quot;", '"').replace("&amp;", "&")
                           .replace("&lt;", "<").replace("&gt;", ">"))
            check(m["errors"] == [], f"no script errors: {m['errors']}")
            plots = {p["id"]: p for p in m["plots"]}
            check(sorted(plots) == ["plot-objective", "plot-variables", "plot-violation"],
                  f"three plots: {sorted(plots)}")
            kinds = journal_kinds(journal)
            check(kinds.get("failed", 0) > 0 and kinds.get("acceptable", 0) > 0,
                  f"the run has acceptable and failed analyses: {kinds}")
            for p in plots.values():
                check(p["width"] > 400 and p["height"] > 100, f"{p['id']} has a size: {p}")
                check(p["empty_marks"] == 0 and p["short_paths"] == 0,
                      f"every mark and line of {p['id']} is drawn: {p}")
            for name in ("plot-objective", "plot-violation"):
                check(plots.get(name, {}).get("marks") == kinds,
                      f"{name} marks every analysis as the journal judged it: "
                      f"{plots.get(name, {}).get('marks')} vs {kinds}")
            lines = plots.get("plot-objective", {}).get("lines", {})
            check(lines.get("best-line") == 1 and lines.get("boundary", 0) >= 1,
                  f"best line and continuation boundaries: {lines}")
            check(plots.get("plot-violation", {}).get("lines", {}).get("tolerance") == 1,
                  "the tolerance line")
            check(plots.get("plot-variables", {}).get("lines", {}).get("trace") == 4,
                  "a trace per variable")
        check("Uncaught" not in dom.stderr, "no uncaught error on the console")

        shot = os.path.join(out_dir, "report.png")
        if os.path.exists(shot):
            os.remove(shot)
        taken = browse(browser, os.path.join(tmp, "profile-shot"),
                       [f"--screenshot={shot}", "--window-size=1100,3000", "--hide-scrollbars"],
                       page)
        check(os.path.exists(shot) and os.path.getsize(shot) > 20000,
              "a screenshot: " + taken.stderr[-2000:])
        if os.path.exists(shot):
            with open(shot, "rb") as f:
                check(f.read(8) == b"\x89PNG\r\n\x1a\n", "the screenshot is a PNG")
    print(f"screenshot: {os.path.join(out_dir, 'report.png')}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
