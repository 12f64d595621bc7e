#!/usr/bin/env python3
"""End-to-end test of an invitation link in the real host (WebKitGTK under
Xvfb): A invites B's address to a project, the stand-in mails the link to the
SMTP mailbox, and `tovira 'qelt-widget://invite?token=…'` as a second start
reveals B's panel, accepts the invitation and brings the project and its task
into B's replica.

Run through e2e/ui/host_run.sh, which starts the mailbox (TOVIRA_E2E_MAIL_DIR)
and the stand-in with --smtp; shares the sign-in helpers of host_ui_e2e.py.
"""
import glob
import json
import os
import re
import secrets
import subprocess
import sys
import time
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_ui_e2e import API_KEY, BACKEND, api, onboarded_user, run_suite, server_session, sign_in, under_openbox, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import Failure, check  # noqa: E402

PROJECT = 'Gemeinsam im Host'
TASK = 'Angebot prüfen'
LINK = re.compile(r'qelt-widget://invite\?token=[0-9a-f]{64}')


def uuid7():
    ms = int(time.time() * 1000)
    return str(uuid.UUID(int=(ms << 80) | (0x7 << 76) | (secrets.randbits(12) << 64) | (0b10 << 62) | secrets.randbits(62)))


def project_with_task(token):
    """A's project with one task, created the way A's other device would."""
    ms = int(time.time() * 1000)
    project, task = uuid7(), uuid7()
    batch = [
        {'client_id': uuid7(), 'action': 'project.create', 'actor': 'user', 'payload': {}, 'inverse': None, 'entity_ids': [project],
         'ops': [{'table': 'projects', 'id': project, 'kind': 'insert', 'hlc': '%013d:0000:e2e' % ms,
                  'values': {'name': PROJECT, 'color': '#8FA8FF'}}]},
        {'client_id': uuid7(), 'action': 'task.create', 'actor': 'user', 'payload': {}, 'inverse': None, 'entity_ids': [task],
         'ops': [{'table': 'tasks', 'id': task, 'kind': 'insert', 'hlc': '%013d:0001:e2e' % ms,
                  'values': {'title': TASK, 'project_id': project, 'sort_key': 'a0'}}]},
    ]
    result = api(BACKEND, '/rest/v1/rpc/apply_mutations', {'batch': batch}, token)
    check([r.get('status') for r in result] == ['applied', 'applied'], 'seed refused: %r' % result)
    return project


def link_from_mail(email):
    """The invitation link of the newest mail to `email` in the mailbox."""
    directory = os.environ.get('TOVIRA_E2E_MAIL_DIR')
    if not directory:
        raise Failure('TOVIRA_E2E_MAIL_DIR is not set: run through host_run.sh')

    def find():
        for name in sorted(glob.glob(os.path.join(directory, '*.eml')), reverse=True):
            with open(name, 'rb') as f:
                text = f.read().decode('utf-8', 'replace')
            if not text.startswith('X-Envelope-To: %s\r\n' % email):
                continue
            m = LINK.search(text)
            if m:
                return m.group(0)
        return None
    return wait_for(find, lambda v: v is not None, what='the invitation mail to %s' % email)


def members(token, project):
    req = urllib.request.Request(BACKEND + '/rest/v1/project_members?select=user_id,role&project_id=eq.' + project,
                                 headers={'apikey': API_KEY, 'authorization': 'Bearer ' + token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


def test_second_start_with_an_invitation_link_accepts_it(ctx):
    # Under a window manager, as on a desktop: without one the revealed panel
    # may lose the focus at once and hide again.
    under_openbox(accept, ctx)


def accept(ctx):
    a_email = 'host-e2e-invite-a-%d@example.org' % os.getpid()
    b_email = 'host-e2e-invite-b-%d@example.org' % os.getpid()
    a_token, _ = server_session(BACKEND, a_email)
    project = project_with_task(a_token)
    b_user = onboarded_user(BACKEND, b_email)
    answer = api(BACKEND, '/functions/v1/project-invite',
                 {'project_id': project, 'email': b_email, 'role': 'editor', 'locale': 'de'}, a_token)
    check(isinstance(answer, dict) and answer.get('invite_id'), 'invite answered %r' % answer)
    link = link_from_mail(b_email)

    host = ctx.host()
    sign_in(host, ctx.binary, b_email)
    host.cmd('panel_hide', window='panel')
    wait_for(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is False, what='panel hidden')

    # The link as the desktop hands it over: a second start of the program.
    host.unsolicited = []
    second = subprocess.run([ctx.binary, link], env=dict(host.env), timeout=30, capture_output=True)
    check(second.returncode == 0, 'second start ended with %d: %s' % (second.returncode, second.stderr))
    host.wait_unsolicited(lambda l: l.get('event') == 'panel:show')
    banner = wait_for(lambda: host.eval('document.querySelector("[data-testid=invite-banner]")?.textContent ?? null', 'panel'),
                      lambda v: v is not None and PROJECT in v, what='the invitation banner')
    check('Du bist jetzt in „%s“.' % PROJECT in banner, 'banner %r' % banner)
    rows = wait_for(lambda: members(a_token, project), lambda rows: any(r['user_id'] == b_user for r in rows),
                    what='B among the project members on the server')
    check([r['role'] for r in rows if r['user_id'] == b_user] == ['editor'], 'members %r' % rows)
    # The panel opens the project, and its task has reached B's data.
    wait_for(lambda: host.eval('document.querySelector(".tk-panel")?.textContent ?? null', 'panel'),
             lambda v: v is not None and TASK in v, what="the project's task in B's panel")
    # A second use of the link by the same person is answered, not accepted again.
    again = subprocess.run([ctx.binary, link], env=dict(host.env), timeout=30, capture_output=True)
    check(again.returncode == 0, 'third start ended with %d' % again.returncode)
    wait_for(lambda: host.eval('document.querySelector("[data-testid=invite-banner]")?.textContent ?? null', 'panel'),
             lambda v: v == 'Diese Einladung wurde schon angenommen.', what='the banner for the used link')
    check(host.process.poll() is None, 'the first instance ended')


def main():
    return run_suite([test_second_start_with_an_invitation_link_accepts_it])


if __name__ == '__main__':
    sys.exit(main())
